#pragma once
// A fresh host database with its PXI system object and a resource expert as the pass's owner,
// on a fresh test machine (system root natively, the prefix under Wine), with helpers that lay
// out the bridge tree and chassis as the bridge synchronization and earlier passes leave them.
#include <gtest/gtest.h>

#include <string>

#include "chassis_sync/chassis_synchronization_expert.h"
#include "chassis_sync/host_text.h"
#include "chassis_sync/pxi_pxi_system.h"
#include "expert/resource_expert.h"
#include "files/cfgapi_wrapper.h"
#include "kopxistack/testkit.h"
#include "unit/chassis_sync/chassis_test_machine.h"
#include "zvshost/host.h"

namespace pass_test {

using chassis_test::tTestMachine;

constexpr char kPxiDirectory[] = "C:\\Orvane PXI";
constexpr char kPxiIdentPath[] = "C:\\Orvane PXI\\pxiident.ini";
constexpr char kChassisDescriptions[] = "C:\\Orvane PXI\\Hardware Descriptions\\Chassis";

class tPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t result = 0;
    GetOrCreatePxiSystem(configuration(), &system_, result);
    ASSERT_EQ(0, result);
    ASSERT_TRUE(system_);
    owner_ = new CPxiResourceExpert();
    owner_->AddRef();
    UsePxiDirectory();
  }

  void TearDown() override {
    // The expert's destruction also drops a configuration API wrapper a test made.
    owner_->Release();
    delete gCfgApiWrapper;
    gCfgApiWrapper = nullptr;
    tTestMachine::Remove(kPxiIdentPath);  // written by the pass (under Wine it would stay)
  }

  IzvsConfiguration* configuration() { return host_.configuration(); }
  zvshost::Database& db() { return host_.database(); }
  IzvsObject* system() { return system_.object(); }

  // One pass; its result.
  int32_t Run(int32_t result = 0) {
    tChassisSynchronizationExpert expert(owner_, configuration(), system_);
    expert.Run(result);
    return result;
  }

  // The helpers return the new object's interface: the database keeps the object, but its
  // interface lives only while someone holds it.

  // A bridge object as the bridge synchronization makes them, linked under parent.
  tComPtr<IzvsObject> AddBridge(IzvsObject* parent, const std::string& key, uint32_t flags) {
    tComPtr<IzvsObject> bridge = host_.Create(kClassBridge);
    ZvsSetString(bridge.get(), kAttrBridgeSlotPathKey, WideForHost(key));
    ZvsSetU32(bridge.get(), kAttrBridgeFlags, flags);
    LinkObjects(parent, bridge.get(), false);
    return bridge;
  }

  // A chassis in the system's chassis list.
  tComPtr<IzvsObject> AddChassis(const std::string& key, uint32_t number, uint32_t flags) {
    tComPtr<IzvsObject> chassis = host_.Create(kClassChassis);
    ZvsSetString(chassis.get(), kAttrChassisSlotPathKey, WideForHost(key));
    ZvsSetU32(chassis.get(), kAttrChassisNumber, number);
    ZvsSetU32(chassis.get(), kAttrChassisFlags, flags);
    ZvsAddToReferenceArray(system(), kAttrSystemChassisList, chassis.get());
    return chassis;
  }

  // A trigger bus or trigger bridge in one of the chassis's arrays.
  tComPtr<IzvsObject> AddToChassis(IzvsObject* chassis, const GUID& classId, uint32_t arrayAttr) {
    tComPtr<IzvsObject> item = host_.Create(classId);
    ZvsAddToReferenceArray(chassis, arrayAttr, item.get());
    return item;
  }

  void SetText(IzvsObject* object, uint32_t attr, const std::string& text) {
    ZvsSetString(object, attr, WideForHost(text));
  }

  // The controller as the identity import leaves it.
  void SetController(const std::string& model, const std::string& vendor,
                     const std::string& entryKey) {
    SetText(system(), kAttrSystemControllerModel, model);
    SetText(system(), kAttrSystemControllerVendor, vendor);
    SetText(system(), kAttrSystemControllerSlotPathKey, entryKey);
  }

  // The PXI directory in the registry (where pxiident.ini and the chassis descriptions are).
  void UsePxiDirectory() {
    machine_.SetPxiDirectory(kPxiDirectory);
    CreateDirectoryA(kPxiDirectory, nullptr);
  }

  // The bytes of a file, or "<missing>".
  static std::string ReadBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return "<missing>";
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
  }
  std::string PxiIdent() { return ReadBytes(kPxiIdentPath); }

  // What the PXI libraries were asked, one line per call.
  static std::string Journal() {
    std::string text;
    for (const std::string& line : kopxistack::ReadJournal()) {
      text += line + "\n";
    }
    return text;
  }

  // A chassis description file in the chassis description directory.
  void PutChassisDescription(const std::string& name, const std::string& vendor,
                             const std::string& model, const std::string& triggerBuses) {
    machine_.Put(std::string(kChassisDescriptions) + "\\" + name,
                 "[Version]\r\nMajor = 1\r\nMinor = 0\r\n[Chassis]\r\nVendor = " + vendor +
                     "\r\nModel = " + model +
                     "\r\nSlotList = 1,2,3,4,5,6,7,8\r\nTriggerBusList = " + triggerBuses + "\r\n");
  }

  void PutPxisys(const std::string& text) {
    machine_.Put(tTestMachine::WindowsFile("pxisys.ini"), text);
  }
  void PutPxiesys(const std::string& text) {
    machine_.Put(tTestMachine::WindowsFile("pxiesys.ini"), text);
  }

  tTestMachine machine_;
  zvshost::Host host_;
  tZvsPxiSystem system_;
  CPxiResourceExpert* owner_ = nullptr;
};

}  // namespace pass_test
