/*
 * Each test case gets its own machine, host and system object, and reads the database back through
 * small accessors that all go through Get. Summary starts at the system object, follows its
 * chassis list down to buses, bridges and slots, and returns plain text, so a test can compare
 * whole states with one string comparison.
 */
#pragma once
// A fresh host database with its PXI system object, on a fresh test machine, and a summary of
// everything the chassis synchronization keeps: the PXI system's controller identity, every
// chassis of its chassis list with its trigger buses, trigger bridges and slots (objects named
// by their serial, so that kept and new objects tell apart), and the number of objects of each
// class in the whole database.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chassis_sync/pxi_pxi_system.h"
#include "unit/chassis_sync/chassis_test_machine.h"
#include "zvshost/host.h"

namespace chassis_test {

class tChassisHostTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so cases can use system_ without
  // checking it first.
  void SetUp() override {
    int32_t result = 0;
    GetOrCreatePxiSystem(configuration(), &system_, result);
    ASSERT_EQ(0, result);
    ASSERT_TRUE(system_);
  }

  IzvsConfiguration* configuration() { return host_.configuration(); }
  zvshost::Database& db() { return host_.database(); }

  // Only Data1 of the GUID is used, so the first object of a fresh host, {00000001-...}, prints as
  // "#1".
  static std::string Serial(const GUID& id) { return "#" + std::to_string(id.Data1); }

  // A failed read marks the test as failed but does not stop it; the caller then goes on with a
  // default Value.
  zvshost::Value Get(const GUID& id, uint32_t attr) {
    zvshost::Value v;
    EXPECT_TRUE(db().Get(id, attr, &v).ok()) << std::hex << attr;
    return v;
  }
  std::string Text(const GUID& id, uint32_t attr) {
    return zvshost::Utf8FromUtf16(Get(id, attr).text);
  }
  uint32_t U32(const GUID& id, uint32_t attr) { return Get(id, attr).u32; }
  std::vector<GUID> Refs(const GUID& id, uint32_t attr) { return Get(id, attr).refs; }
  // Reads last - first + 1 consecutive attributes starting at attr itself and joins them with
  // commas; 0, 2 reads attr, attr + 1 and attr + 2.
  std::string Numbers(const GUID& id, uint32_t attr, uint32_t first, uint32_t last) {
    std::string out;
    for (uint32_t a = first; a <= last; ++a) {
      out += (a == first ? "" : ",") + std::to_string(U32(id, attr + (a - first)));
    }
    return out;
  }

  // "<gone>" marks a reference whose object is no longer in the database, "?" a class id that the
  // schema lacks.
  std::string ClassName(const GUID& id) {
    const zvshost::Object* object = db().Find(id);
    if (object == nullptr) {
      return "<gone>";
    }
    const zvshost::ClassInfo* cls = db().schema().Find(object->classId);
    return cls ? cls->name : "?";
  }

  std::string Summary() {
    const GUID sys = ZvsGetID(system_.object());
    std::string out = "system model=\"" + Text(sys, kAttrSystemControllerModel) + "\" vendor=\"" +
                      Text(sys, kAttrSystemControllerVendor) +
                      "\" embedded=" + std::to_string(U32(sys, kAttrSystemEmbeddedController)) +
                      "\n";
    for (const GUID& c : Refs(sys, kAttrSystemChassisList)) {
      // The cast to signed makes a stored 0xFFFFFFFF print as -1.
      out += "chassis " + Serial(c) +
             " n=" + std::to_string(static_cast<int32_t>(U32(c, kAttrChassisNumber))) +
             " flags=" + std::to_string(U32(c, kAttrChassisFlags)) + " key=\"" +
             Text(c, kAttrChassisSlotPathKey) + "\" model=\"" + Text(c, kAttrChassisModel) +
             "\" vendor=\"" + Text(c, kAttrChassisVendor) + "\" serial=\"" +
             Text(c, kAttrChassisSerialNumber) + "\" slots=" + Text(c, kAttrChassisSlotList) + "\n";
      for (const GUID& b : Refs(c, kAttrChassisTriggerBuses)) {
        std::string lines;
        // The values are run together without a separator, so 0, 1, 0 prints as "010".
        for (uint32_t v : Get(b, kAttrTriggerBusReservations).u32s) {
          lines += std::to_string(v);
        }
        out += "  bus " + Serial(b) + " n=" + std::to_string(U32(b, kAttrTriggerBusNumber)) +
               " lines=" + lines + " slots=" + Text(b, kAttrTriggerBusSlotList) + "\n";
      }
      for (const GUID& b : Refs(c, kAttrChassisTriggerBridges)) {
        out += "  bridge " + Serial(b) + " " + Numbers(b, kAttrTriggerBridgeIndex, 0, 2) + "\n";
      }
      for (const GUID& s : Refs(c, kAttrChassisSlots)) {
        const std::string cls = ClassName(s);
        out += "  " + cls + " " + Serial(s) + " " + Numbers(s, kAttrSlotChassisNumber, 0, 2) +
               " \"" + Text(s, kAttrSlotModuleModel) + "\" \"" + Text(s, kAttrSlotModuleVendor) +
               "\" " + std::to_string(static_cast<int32_t>(U32(s, kAttrSlotModuleInstance))) + " ";
        // A system slot has nine values here, up to 0x58C00016; other slots stop after six, at
        // 0x58C00013.
        out += cls == "SystemSlot" ? Numbers(s, 0x58C0000E, 0, 8) : Numbers(s, 0x58C0000E, 0, 5);
        out += "\n";
      }
    }
    // Counting covers objects that no list refers to, so leftovers show up; the map sorts by name,
    // whatever order Objects() gives.
    std::map<std::string, int> counts;
    for (const zvshost::Object* object : db().Objects()) {
      ++counts[ClassName(object->id)];
    }
    out += "objects";
    for (const auto& [name, n] : counts) {
      out += " " + name + "=" + std::to_string(n);
    }
    return out + "\n";
  }

  // Declaration order matters: the machine is set up before the host exists and is torn down only
  // after system_ and host_ are gone.
  tTestMachine machine_;
  zvshost::Host host_;
  tZvsPxiSystem system_;
};

}  // namespace chassis_test
