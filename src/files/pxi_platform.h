#pragma once
// The PXI service library (kopxisvc), which the module links: C calling convention, exported
// undecorated. The status record is the module's own sStatus; the library fills it, keeping the
// first error.
#include <cstdint>

#include "support/status.h"
#include "support/win32.h"

extern "C" {

// A session for the calls below, or 0 with the failure in the status. Does nothing when the
// status holds an error on entry.
uint32_t __cdecl nKOPXIINIT100_openPXISession(sStatus* status);

// Chassis attribute `attribute` of chassis `chassis` into *value; failures in the status.
// Attributes 0 and 3 are read: attribute 0 equal to 1 together with the low eight bits of
// attribute 3 all set means the chassis supports trigger routing.
void __cdecl nKOPXIINIT100_getChassisU32Attribute(uint32_t session, uint32_t chassis,
                                                  uint32_t attribute, uint32_t* value,
                                                  sStatus* status);

// Ends a session; called exactly once after every successful open.
void __cdecl nKOPXIINIT100_closePXISession(uint32_t session);

// Re-initializes the PXI system. target is always kInitPxiTargetAll; *status is in/out (a
// negative value on entry makes the call do nothing).
void __cdecl initPXIEx(int32_t target, int32_t mode, int32_t* status);

}  // extern "C"

constexpr int32_t kInitPxiTargetAll = -1;
constexpr int32_t kInitPxiModeBeforePxiesys = 0;  // just before pxiesys.ini is read
constexpr int32_t kInitPxiModeAfterIdent = 3;     // just after pxiident.ini was rewritten
// The status of initPXIEx mode 3 that makes the caller put the previous pxiident.ini back.
constexpr int32_t kInitPxiStatusRestoreIdent = -26807;

constexpr uint32_t kPxiChassisAttrRoutingCapable = 0;  // 1: the chassis can route triggers
constexpr uint32_t kPxiChassisAttrRoutingLines = 3;    // low eight bits: the routable lines
