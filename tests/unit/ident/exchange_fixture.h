#pragma once
// A fresh machine (PXI directory and chassis description folder in the registry) and a fresh
// host database with its PXI system object, for the tests of the trigger objects' host side and
// of the identification exchange; builders for chassis, trigger buses and trigger bridges; and
// the text of pxiident.ini sections, to spell whole expected files.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chassis_sync/host_text.h"
#include "chassis_sync/pxi_pxi_system.h"
#include "files/pxi_paths.h"
#include "host/host_schema.h"
#include "kopxistack/testkit.h"
#include "support/test_system.h"
#include "zvshost/host.h"

namespace exchange_test {

constexpr char kPxiDirectory[] = "C:\\koPXIe-exchange\\PXI";
constexpr char kIdentPath[] = "C:\\koPXIe-exchange\\PXI\\pxiident.ini";
constexpr char kDescriptions[] = "C:\\koPXIe-exchange\\Chassis";

// A chassis description of buses 1 and 2 for Tarnwell Instruments' TC-14 Express.
constexpr char kTc14Description[] =
    "[Version]\r\nMajor = 1\r\nMinor = 2\r\n"
    "[Chassis]\r\nVendor = Tarnwell Instruments\r\nModel = TC-14 Express\r\n"
    "SlotList = 1,2,3,4,5,6,7,8,9,10,11,12,13,14\r\nTriggerBusList = 1,2\r\n"
    "TriggerBridgeList = 1\r\n";

// ---- pxiident.ini text

// "[name]" with `key = "value"` lines and the empty line after the section.
inline std::string Section(const std::string& name,
                           std::initializer_list<std::pair<const char*, std::string>> keys) {
  std::string text = "[" + name + "]\r\n";
  for (const auto& key : keys) {
    text += std::string(key.first) + " = \"" + key.second + "\"\r\n";
  }
  return text + "\r\n";
}

// The routing section of a chassis: one bus number per line, 0 for "none".
inline std::string RoutingSection(uint32_t chassis, const std::vector<uint32_t>& sources) {
  std::string text = "[Chassis" + std::to_string(chassis) + "TriggerRoutingSource]\r\n";
  for (size_t line = 0; line < sources.size(); ++line) {
    text +=
        "PXI_Trig" + std::to_string(line) + " = \"" +
        (sources[line] == 0 ? std::string("none") : "TriggerBus" + std::to_string(sources[line])) +
        "\"\r\n";
  }
  return text + "\r\n";
}

// The reservation section of one bus: one letter per line, d(ynamic), s(tatic), r(outed).
inline std::string ReservationSection(uint32_t chassis, uint32_t bus, const std::string& letters) {
  std::string text = "[Chassis" + std::to_string(chassis) + "TriggerBus" + std::to_string(bus) +
                     "Reservations]\r\n";
  for (size_t line = 0; line < letters.size(); ++line) {
    const char* value = letters[line] == 's'   ? "static"
                        : letters[line] == 'r' ? "routed"
                                               : "dynamic";
    text += "PXI_Trig" + std::to_string(line) + " = \"" + value + "\"\r\n";
  }
  return text + "\r\n";
}

// ---- Host objects

inline tWideString W(const std::string& text) {
  return WideForHost(text);
}

// A host database with its PXI system object and builders of what the tests need in it. Two
// models built by the same steps have the same dumps: object identifiers count up from 1.
class tHostModel {
 public:
  tHostModel() {
    int32_t result = 0;
    GetOrCreatePxiSystem(configuration(), &system, result);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(system);
  }

  IzvsConfiguration* configuration() { return host.configuration(); }
  zvshost::Database& db() { return host.database(); }
  std::string Dump() const { return const_cast<zvshost::Host&>(host).database().Dump(); }

  void SetController(const std::string& vendor, const std::string& model, const std::string& key) {
    system.controllerVendor.Set(W(vendor));
    system.controllerModel.Set(W(model));
    system.controllerSlotPathKey.Set(W(key));
  }

  // A chassis in the system's chassis list.
  tZvsChassis AddChassis(uint32_t number, const std::string& vendor, const std::string& model,
                         uint32_t flags = 0, const std::string& key = "",
                         const std::string& serial = "") {
    tComPtr<IzvsObject> object = ZvsCreateInstance(configuration(), kClassChassis);
    tZvsChassis chassis(object.get());
    chassis.number.Set(number);
    chassis.vendor.Set(W(vendor));
    chassis.model.Set(W(model));
    chassis.flags.Set(flags);
    chassis.slotPathKey.Set(W(key));
    chassis.serialNumber.Set(W(serial));
    ZvsAddToReferenceArray(system.object(), kAttrSystemChassisList, chassis.object());
    return chassis;
  }

  // A trigger bus of the chassis; reservations one letter per line: 's' static (1), 'd' 0,
  // '2' the value 2.
  tZvsTriggerBus AddBus(const tZvsChassis& chassis, uint32_t number,
                        const std::string& reservations = "dddddddd") {
    tZvsTriggerBus bus = CreateTriggerBus(configuration());
    bus.number.Set(number);
    std::vector<uint32_t> values;
    for (char c : reservations) {
      values.push_back(c == 's' ? 1u : c == '2' ? 2u : 0u);
    }
    bus.reservations.Set(values);
    ZvsAddToReferenceArray(chassis.object(), kAttrChassisTriggerBuses, bus.object());
    return bus;
  }

  // A trigger bridge of the chassis between buses first and second.
  tZvsTriggerBridge AddBridge(const tZvsChassis& chassis, uint32_t index, uint32_t first,
                              uint32_t second) {
    tZvsTriggerBridge bridge = CreateTriggerBridge(configuration());
    bridge.index.Set(index);
    bridge.firstBus.Set(first);
    bridge.secondBus.Set(second);
    ZvsAddToReferenceArray(chassis.object(), kAttrChassisTriggerBridges, bridge.object());
    return bridge;
  }

  // The three buses and two bridges of a routing chassis.
  struct sRoutingObjects {
    tZvsTriggerBus buses[3];
    tZvsTriggerBridge bridges[2];
  };
  sRoutingObjects AddRoutingObjects(const tZvsChassis& chassis,
                                    const std::string& bus1 = "dddddddd",
                                    const std::string& bus2 = "dddddddd",
                                    const std::string& bus3 = "dddddddd") {
    sRoutingObjects objects;
    objects.buses[0] = AddBus(chassis, 1, bus1);
    objects.buses[1] = AddBus(chassis, 2, bus2);
    objects.buses[2] = AddBus(chassis, 3, bus3);
    objects.bridges[0] = AddBridge(chassis, 0, 1, 2);
    objects.bridges[1] = AddBridge(chassis, 1, 2, 3);
    return objects;
  }

  // Drives `line` from bus `source` (1, 2 or 3) onto the other buses, as the user sets it on
  // the two bridges.
  static void Route(const sRoutingObjects& objects, uint32_t line, uint32_t source) {
    const tZvsTriggerBridge& b0 = objects.bridges[0];
    const tZvsTriggerBridge& b1 = objects.bridges[1];
    if (source == 1) {
      b0.toSecond[line].Set(0x10);
      b1.toSecond[line].Set(0x10);
    } else if (source == 2) {
      b0.toFirst[line].Set(0x10);
      b1.toSecond[line].Set(0x10);
    } else if (source == 3) {
      b0.toFirst[line].Set(0x10);
      b1.toFirst[line].Set(0x10);
    }
  }

  // Takes an object out of the database the way the module is expected to: out of the array
  // attribute of `owner` and out of the store.
  void Drop(IzvsObject* owner, uint32_t attr, IzvsObject* item) {
    ZvsRemoveFromReferenceArray(owner, attr, item);
    EXPECT_TRUE(db().Remove(ZvsGetID(item)));
  }

  zvshost::Host host;
  tZvsPxiSystem system;
};

// ---- The fixture: a fresh machine with the PXI directory and the chassis descriptions, the
// hardware profile, and one host model.

class tExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.MakeDirectory(kPxiDirectory));
    ASSERT_TRUE(machine_.MakeDirectory(kDescriptions));
    ASSERT_TRUE(machine_.PutFile(std::string(kDescriptions) + "\\tc14.ini", kTc14Description));
    ASSERT_TRUE(machine_.SetRegistryString(kPxiInstallKey, kPxiInstallValue, kPxiDirectory));
    ASSERT_TRUE(machine_.SetRegistryString(kChassisDescriptionKey, kChassisDescriptionValue,
                                           kDescriptions, REG_SZ, true));
    ResetRegistryCachesForTesting();
    machine_.RemoveAtEnd(kIdentPath);
    ASSERT_TRUE(kopxistack::WriteProfile(Profile("")));
  }
  void TearDown() override {
    kopxistack::RemoveProfile();
    ResetRegistryCachesForTesting();
  }

  // The hardware profile: chassis 1 and 3 route all eight lines, the others nothing; then
  // `more`.
  static std::string Profile(const std::string& more) {
    return "[Chassis 1]\r\n0 = 1\r\n3 = 0xFF\r\n[Chassis 3]\r\n0 = 1\r\n3 = 0xFF\r\n" + more;
  }

  IzvsConfiguration* configuration() { return model_.configuration(); }
  tZvsPxiSystem& system() { return model_.system; }
  std::optional<std::string> IdentFile() const { return machine_.ReadFile(kIdentPath); }

  kopxie_test::TestSystem machine_;
  tHostModel model_;
};

}  // namespace exchange_test
