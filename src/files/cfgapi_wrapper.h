#pragma once
// The PXI configuration API library ("kopxicfgapi.dll"): loaded once with all of its 31
// functions, a session opened on it, and its calls offered as operations that report into a
// status record and never throw.
//
// One wrapper lives in gCfgApiWrapper from the first refresh that creates it until the resource
// expert is destroyed. Its creator gives a fresh status, and destroys the wrapper again (setting
// gCfgApiWrapper to null) when the status then holds an error: the system runs without the
// configuration API.
#include <cstdint>
#include <string>
#include <vector>

#include "support/status.h"
#include "support/win32.h"

// Codes of this wrapper; any other result of the library reaches the status as it is.
constexpr int32_t kCfgApiErrTooSmall = -313032;   // the library's "buffer too small"
constexpr int32_t kCfgApiErrNoSession = -313041;  // no wrapper, or the wrapper has no session

// The retry loops ask the library at most this many times; a library that keeps answering
// "too small" leaves kCfgApiErrTooSmall in the status.
constexpr uint32_t kCfgApiMaxTries = 16;

// Component types and attributes the module reads.
constexpr uint32_t kCfgApiTypeController = 4;
constexpr uint32_t kCfgApiTypePxiBridge = 8;

class cCfgApiWrapper {
 public:
  // The functions in the order they are resolved (each under "KoPxiCfgApi_" + its name).
  enum eFunction : uint32_t {
    kInitialize,
    kFinalize,
    kReenumerateSystem,
    kRegisterNotificationHandler,
    kUnregisterNotificationHandler,
    kFlushNotificationQueue,
    kGetComponentCount,
    kGetComponentList,
    kCreatePxi1ControllerAndChassis,
    kDeleteComponent,
    kGetChassisOrControllerRoot,
    kGetController,
    kGetControllerFromChassis,
    kIdentifyPxi1Controller,
    kGetDeviceBusDevFunc,
    kGetChassis,
    kGetContainingChassis,
    kIdentifyPxi1Chassis,
    kGetContainedPeripherals,
    kGetChassisBusList,
    kStartBatchUpdate,
    kRevertBatchUpdate,
    kFinishBatchUpdate,
    kGetTriggerRoute,
    kSetTriggerRoute,
    kGetLineReservation,
    kSetLineReservation,
    kGetAttribute,
    kSetAttribute,
    kGetLastStatus,
    kClearStatus,
    kFunctionCount
  };
  // The lookup names, indexed by eFunction.
  static const char* const kFunctionNames[kFunctionCount];

  // Nothing when the status holds an error on entry. Otherwise loads the library and resolves
  // every name through kodynlib; the first failure (-52005 for a missing library or name,
  // -52000 for memory) stops and is merged into the status with its place. Without an error,
  // KoPxiCfgApi_Initialize opens the session and its result is merged.
  explicit cCfgApiWrapper(sStatus& status);
  cCfgApiWrapper(const cCfgApiWrapper&) = delete;
  cCfgApiWrapper& operator=(const cCfgApiWrapper&) = delete;
  // KoPxiCfgApi_Finalize when there is a session (result ignored), then frees the library.
  ~cCfgApiWrapper();

  uint32_t session() const { return session_; }
  HMODULE module() const { return module_; }
  FARPROC function(eFunction which) const { return functions_[which]; }

 private:
  uint32_t session_ = 0;      // 0: no session
  HMODULE module_ = nullptr;  // null: no library
  FARPROC functions_[kFunctionCount] = {};
};

// The one wrapper of the module, null while there is none.
extern cCfgApiWrapper* gCfgApiWrapper;

// Operations on gCfgApiWrapper. Each does nothing when the status holds an error on entry,
// records kCfgApiErrNoSession when there is no wrapper or no session, and otherwise merges the
// library's result into the status. Out values are written only without an error.

void CfgReenumerateSystem(sStatus& status);
// Appends the components of `type` to list, in the library's order. Asks with a growing buffer
// while the library answers "too small" (kCfgApiMaxTries times at most); a count whose byte size
// passes 32 bits, or memory running out, records -52000.
void CfgGetComponentList(uint32_t type, std::vector<uint32_t>& list, sStatus& status);
void CfgGetAttributeU32(uint32_t component, uint32_t attribute, uint32_t& value, sStatus& status);
// Attribute of component 0.
void CfgGetAttributeU64(uint32_t attribute, uint64_t& value, sStatus& status);
// A text attribute, asked with a growing buffer like CfgGetComponentList. The text is read
// within the bytes the library reported and the buffer held, up to the first zero: a success
// with size 0 is the empty text, and an unterminated text is not read past its end.
void CfgGetAttributeText(uint32_t component, uint32_t attribute, std::string& text,
                         sStatus& status);
void CfgGetContainingChassis(uint32_t component, uint32_t& chassis, sStatus& status);
