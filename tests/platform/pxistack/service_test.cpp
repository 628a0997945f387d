// The PXI service stand-in, linked as the module links it, through the module's declarations.
#include <string>
#include <vector>

#include "files/pxi_platform.h"
#include "platform/pxistack/pxistack_fixture.h"

namespace {

// Checks the PXI service functions by calling them directly with a profile that fixes sessions,
// chassis attributes and status codes. The status travels through the calls as input and output:
// an error already in it stays and keeps the call from doing its work. Tests therefore take a new
// status from Fresh() whenever they want to see a call's own error, and compare the journal to see
// the status on entry and on return.
class ServiceStandIn : public PxiStackTest {
 protected:
  sStatus Fresh() {
    sStatus status;
    InitStatus(status);
    return status;
  }
};

TEST_F(ServiceStandIn, ChassisAttributesPerChassisNumber) {
  UseProfile(
      "[Service]\nSession = 0x2A\n"
      "[Chassis 1]\n0 = 1\n3 = 0xFF\n"
      "[Chassis 0xFFFFFFFF]\n0 = 0\n3.Status = -26999\n3 = 1\n");
  sStatus status = Fresh();
  const uint32_t session = nKOPXIINIT100_openPXISession(&status);
  EXPECT_EQ(session, 0x2Au);
  // 77 is in no profile entry, so it shows whether a call wrote the value.
  uint32_t value = 77;
  nKOPXIINIT100_getChassisU32Attribute(session, 1, 3, &value, &status);
  EXPECT_EQ(value, 0xFFu);
  nKOPXIINIT100_getChassisU32Attribute(session, 0xFFFFFFFF, 0, &value, &status);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(status.code, 0);
  value = 77;
  // Attribute 3 has both a value and a Status entry. The error wins: value stays 77 although the
  // profile says 1.
  nKOPXIINIT100_getChassisU32Attribute(session, 0xFFFFFFFF, 3, &value, &status);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(status.code, -26999);
  EXPECT_STREQ(status.component, "kopxisvc");
  // The first error stays, and a call with an error on entry does nothing.
  nKOPXIINIT100_getChassisU32Attribute(session, 2, 0, &value, &status);
  EXPECT_EQ(status.code, -26999);
  sStatus other = Fresh();
  // The same call as before, now with a clean status, reports its own error: the profile has no
  // section for chassis 2.
  nKOPXIINIT100_getChassisU32Attribute(session, 2, 0, &value, &other);
  EXPECT_EQ(other.code, -26310);
  nKOPXIINIT100_closePXISession(session);
  // The first close ended the session, so the second finds it unknown. Neither call returns a
  // result, so the journal is the place to see it.
  nKOPXIINIT100_closePXISession(session);
  // Numbers are journalled in decimal: session 0x2A appears as 42 and chassis 0xFFFFFFFF as
  // 4294967295.
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{
                "nKOPXIINIT100_openPXISession(status=0) -> session=42 status=0",
                "nKOPXIINIT100_getChassisU32Attribute(42, 1, 3, status=0) -> value=255 status=0",
                "nKOPXIINIT100_getChassisU32Attribute(42, 4294967295, 0, status=0) -> value=0 "
                "status=0",
                "nKOPXIINIT100_getChassisU32Attribute(42, 4294967295, 3, status=0) -> "
                "status=-26999",
                "nKOPXIINIT100_getChassisU32Attribute(42, 2, 0, status=-26999) -> status=-26999",
                "nKOPXIINIT100_getChassisU32Attribute(42, 2, 0, status=0) -> status=-26310",
                "nKOPXIINIT100_closePXISession(42)",
                "nKOPXIINIT100_closePXISession(42) -> unknown",
            }));
}

TEST_F(ServiceStandIn, SessionThatFailsToOpen) {
  UseProfile("[Service]\nOpenStatus = -26801\n");
  sStatus status = Fresh();
  EXPECT_EQ(nKOPXIINIT100_openPXISession(&status), 0u);
  EXPECT_EQ(status.code, -26801);
  uint32_t value = 5;
  sStatus other = Fresh();
  // Session 0, as the failed open returned it, is refused with a code of its own, not the one for
  // an unknown chassis.
  nKOPXIINIT100_getChassisU32Attribute(0, 1, 0, &value, &other);
  EXPECT_EQ(other.code, -26311);
  EXPECT_EQ(value, 5u);
}

TEST_F(ServiceStandIn, InitStatusPerMode) {
  // The number after the dot is matched with the second argument of initPXIEx.
  UseProfile("[Service]\nInitPXIEx.3 = -26807\nInitPXIEx.0 = 12\n");
  int32_t status = 0;
  initPXIEx(-1, 0, &status);
  EXPECT_EQ(status, 12);
  status = 0;
  initPXIEx(-1, 3, &status);
  EXPECT_EQ(status, -26807);
  // Mode 3 would set -26807, but the error on entry is kept.
  status = -1;
  initPXIEx(-1, 3, &status);
  EXPECT_EQ(status, -1);
  status = 0;
  // Mode 1 has no entry in the profile, so the status stays 0.
  initPXIEx(-1, 1, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "initPXIEx(-1, 0, status=0) -> status=12",
                           "initPXIEx(-1, 3, status=0) -> status=-26807",
                           "initPXIEx(-1, 3, status=-1) -> status=-1",
                           "initPXIEx(-1, 1, status=0) -> status=0",
                       }));
}

}  // namespace
