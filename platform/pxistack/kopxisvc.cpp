// Stand-in for the PXI service library: chassis attributes, the session around them and the
// re-initialization of the PXI system, answered from the hardware profile's [Service] and
// [Chassis <number>] sections. The profile is read again at every session open and every
// initPXIEx.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "common/exports.h"
#include "common/journal.h"
#include "common/profile.h"
#include "kopxistack/stand_in.h"

namespace {

using kopxistack::Dec;
using kopxistack::Profile;
using kopxistack::Record;

// The caller's 164-byte status record (the layout is the binary contract).
struct StatusRecord {
  // Only code is written whatever size says; the fields after it are touched only when the caller
  // declares at least 164 bytes.
  uint32_t size;
  int32_t code;
  char component[10];
  char file[101];
  char padding;
  uint32_t line;
  uint32_t details[10];
};
// With 4 + 4 + 10 + 101 + 1 = 120 bytes before it, line is aligned without hidden padding, and 120
// + 4 + 40 gives 164. A changed array length would shift what callers read.
static_assert(sizeof(StatusRecord) == 164, "status record layout");
static_assert(offsetof(StatusRecord, line) == 120, "status record layout");

// The first error wins, a warning gives way only to an error.
void SetStatus(StatusRecord* status, int32_t code, uint32_t line) {
  // From 0, a code of 5 is stored; a later 7 is dropped, -3 replaces the 5, and after that nothing
  // changes the record.
  if (code == 0 || status->code < 0 || (status->code > 0 && code > 0))
    return;
  status->code = code;
  // A caller with a smaller record still gets the code, but writing the texts and line could run
  // past its memory.
  if (status->size < 164)
    return;
  std::strcpy(status->component, "kopxisvc");
  std::strcpy(status->file, "kopxisvc.cpp");
  status->line = line;
  status->details[0] = 0;
}

std::string StatusText(const StatusRecord* status) {
  return status ? Dec(status->code) : std::string("null");
}

// Shared by all sessions: a reload through either entry point changes what sessions already open
// read next.
Profile gProfile;
// Holds session numbers, not a count of opens: two opens that yield the same number make one
// entry, and a single close ends both.
std::set<uint32_t> gOpen;

const Profile::Section* FindChassis(uint32_t chassis) {
  return gProfile.FindNumbered("Chassis ", chassis, kopxistack::ParseNumber32);
}

}  // namespace

extern "C" uint32_t SvcOpenPXISession(StatusRecord* status) {
  // Built before anything changes the status, so the journal shows the incoming value here and the
  // resulting one after the arrow.
  std::string call = "nKOPXIINIT100_openPXISession(status=" + StatusText(status) + ")";
  uint32_t session = 0;
  // A null status or an earlier error skips the work, yet the call is still journaled and returns
  // session 0.
  if (status && status->code >= 0) {
    gProfile = Profile::Load();
    int32_t code = static_cast<int32_t>(gProfile.Number("Service", "OpenStatus", 0));
    SetStatus(status, code, __LINE__);
    // A positive code is a warning and still opens the session; a negative one leaves it at 0.
    if (code >= 0) {
      session = static_cast<uint32_t>(gProfile.Number("Service", "Session", 1));
      gOpen.insert(session);
    }
  }
  Record(call + " -> session=" + Dec(session) + " status=" + StatusText(status));
  return session;
}

extern "C" void SvcGetChassisU32Attribute(uint32_t session, uint32_t chassis, uint32_t attribute,
                                          uint32_t* value, StatusRecord* status) {
  std::string call = "nKOPXIINIT100_getChassisU32Attribute(" + Dec(session) + ", " + Dec(chassis) +
                     ", " + Dec(attribute) + ", status=" + StatusText(status) + ")";
  std::string out;
  if (status && status->code >= 0) {
    const Profile::Section* section = FindChassis(chassis);
    std::string key = Dec(attribute);
    int64_t number = 0;
    int32_t code = 0;
    // The order decides which error is reported: an unknown session comes before a null value
    // pointer, and that before a missing chassis section.
    if (!gOpen.count(session)) {
      code = kopxistack::kSvcBadSession;
    } else if (!value) {
      code = kopxistack::kSvcNotFound;
    } else if (section) {
      const std::string* text = gProfile.Get(section->name, key);
      code = static_cast<int32_t>(gProfile.Number(section->name, key + ".Status", 0));
      if (!text || !kopxistack::ParseNumber(*text, &number)) {
        // A nonzero configured status outranks the generic code: with "7.Status" at -5 and no
        // usable "7", attribute 7 reports -5, and without the status entry kSvcNotFound.
        code = code ? code : kopxistack::kSvcNotFound;
      } else if (code >= 0) {
        *value = static_cast<uint32_t>(number);
        out = " value=" + Dec(*value);
      }
    } else {
      code = kopxistack::kSvcNotFound;
    }
    SetStatus(status, code, __LINE__);
  }
  Record(call + " ->" + out + " status=" + StatusText(status));
}

extern "C" void SvcClosePXISession(uint32_t session) {
  // There is no status to report through, so closing an unknown number shows up only in the
  // journal.
  bool known = gOpen.erase(session) != 0;
  Record("nKOPXIINIT100_closePXISession(" + Dec(session) + ")" + (known ? "" : " -> unknown"));
}

extern "C" void SvcInitPXIEx(int32_t target, int32_t mode, int32_t* status) {
  std::string call = "initPXIEx(" + Dec(target) + ", " + Dec(mode) +
                     ", status=" + (status ? Dec(*status) : std::string("null")) + ")";
  if (status && *status >= 0) {
    gProfile = Profile::Load();
    // The key depends on mode alone, so mode 2 reads "InitPXIEx.2"; target is just journaled.
    int32_t code = static_cast<int32_t>(gProfile.Number("Service", "InitPXIEx." + Dec(mode), 0));
    // Same precedence as SetStatus, but on a bare integer; the check above already excludes an
    // earlier error.
    if (code < 0 || (code > 0 && *status == 0))
      *status = code;
  }
  Record(call + " -> status=" + (status ? Dec(*status) : std::string("null")));
}

#ifndef _WIN32
// These wrappers give the functions their plain exported names, visible even when the build hides
// symbols by default.
extern "C" __attribute__((visibility("default"))) uint32_t nKOPXIINIT100_openPXISession(
    StatusRecord* status) {
  return SvcOpenPXISession(status);
}
extern "C" __attribute__((visibility("default"))) void nKOPXIINIT100_getChassisU32Attribute(
    uint32_t session, uint32_t chassis, uint32_t attribute, uint32_t* value, StatusRecord* status) {
  SvcGetChassisU32Attribute(session, chassis, attribute, value, status);
}
extern "C" __attribute__((visibility("default"))) void nKOPXIINIT100_closePXISession(
    uint32_t session) {
  SvcClosePXISession(session);
}
extern "C" __attribute__((visibility("default"))) void initPXIEx(int32_t target, int32_t mode,
                                                                 int32_t* status) {
  SvcInitPXIEx(target, mode, status);
}
#endif
