// Stand-in for the PXI configuration API library: sessions, component lists and attributes,
// answered from the hardware profile's [ConfigurationApi], [Components <type>] and
// [Component <number>] sections. The profile is read again at KoPxiCfgApi_Initialize and at
// every KoPxiCfgApi_ReenumerateSystem, which then applies the [Reenumerated] overrides.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/exports.h"
#include "common/journal.h"
#include "common/profile.h"
#include "common/sysfs_pci.h"
#include "kopxistack/stand_in.h"

namespace {

using kopxistack::Dec;
using kopxistack::Profile;
using kopxistack::Record;

// The profile as the last Reload left it, including the bridges added from sysfs and any
// overrides. The calls below answer from this copy, so an edit to the file shows only after the
// next initialize or re-enumerate.
Profile gProfile;
// 0 means that no session is open. The session checks test for 0 first, so a caller that passes 0
// is refused even before the first initialize.
uint32_t gSession = 0;
// Both growth maps count the answers "too small" that let something join. They outlive a single
// call, because the growth must show in the caller's next one.
std::map<uint32_t, size_t> gListGrowth;                       // per type: joined components
std::map<std::pair<uint32_t, uint32_t>, size_t> gTextGrowth;  // per attribute: joined characters

// The order matters: the sysfs bridges are added before the overrides are applied, so an override
// can also change a component that came from sysfs. The growth counters go last, since they belong
// to the profile just replaced.
void Reload(bool reenumerated) {
  gProfile = Profile::Load();
  std::string sysfs;
  if (kopxistack::SysfsSource(gProfile, &sysfs)) {
    // The PXI bridges that the profile names and that are on the machine now.
    std::vector<std::string> messages;
    kopxistack::AddSysfsPxiBridges(&gProfile, kopxistack::ReadSysfsPci(sysfs), &messages);
    for (const std::string& message : messages)
      Record("sysfs: " + message);
  }
  if (reenumerated) {
    // "<section>/<key> = value" overrides what the profile says before re-enumeration.
    if (const Profile::Section* overrides = gProfile.Find("Reenumerated")) {
      // A copy, because Set changes the same profile that `overrides` points into while the loop
      // runs.
      std::vector<std::pair<std::string, std::string>> keys = overrides->keys;
      for (const auto& entry : keys) {
        // The last slash divides the entry, so a section name may hold slashes itself but a key
        // may not. "Component 5/256" sets key "256" in section "Component 5".
        size_t slash = entry.first.rfind('/');
        if (slash == std::string::npos)
          continue;
        gProfile.Set(entry.first.substr(0, slash), entry.first.substr(slash + 1), entry.second);
      }
    }
  }
  // Lists and texts start again at their configured length, after an initialize as well as after a
  // re-enumeration.
  gListGrowth.clear();
  gTextGrowth.clear();
}

// A result code from the profile, with 0 (success) as the default, so a profile names only the
// calls that are to fail.
int32_t Code(const std::string& section, const std::string& key) {
  return static_cast<int32_t>(gProfile.Number(section, key, 0));
}

// The name of the section that describes the component, or an empty string when there is none. The
// callers use the empty string as their test for an unknown component.
std::string ComponentSection(uint32_t component) {
  const Profile::Section* section =
      gProfile.FindNumbered("Component ", component, kopxistack::ParseNumber32);
  return section ? section->name : std::string();
}

// Decides how CfgGetAttribute answers: these attributes are handed out as text of varying length,
// the others as numbers of the fixed size that Width gives.
bool IsTextAttribute(uint32_t attribute) {
  return attribute == 256 || attribute == 257 || attribute == 261;
}

uint32_t Width(uint32_t attribute) {
  return (attribute == 1 || attribute == 2) ? 8 : 4;
}

}  // namespace

// The profile is loaded before anything else because the result code and the session number both
// come from it. A negative result leaves an earlier session as it was; a result of 0 or above
// opens the new one.
extern "C" int32_t CfgInitialize(uint32_t* session) {
  Reload(false);
  int32_t result = Code("ConfigurationApi", "InitializeResult");
  std::string out;
  // Checked after the reload, so a call with a null pointer still refreshes the profile and clears
  // the growth counters.
  if (!session) {
    result = kopxistack::kCfgBadArgument;
  } else if (result >= 0) {
    gSession = static_cast<uint32_t>(gProfile.Number("ConfigurationApi", "Session", 1));
    *session = gSession;
    out = " session=" + Dec(gSession);
  }
  Record("KoPxiCfgApi_Initialize() -> " + Dec(result) + out);
  return result;
}

// Closes only the session number. The loaded profile and the growth counters stay until the next
// reload.
extern "C" int32_t CfgFinalize(uint32_t session) {
  int32_t result = (gSession != 0 && session == gSession) ? 0 : kopxistack::kCfgBadSession;
  if (result == 0)
    gSession = 0;
  Record("KoPxiCfgApi_Finalize(" + Dec(session) + ") -> " + Dec(result));
  return result;
}

extern "C" int32_t CfgReenumerateSystem(uint32_t session) {
  int32_t result = kopxistack::kCfgBadSession;
  // A wrong session must not reload: the profile, its overrides and the growth counters stay
  // untouched. After a valid call the session number stays the same, even if the reloaded profile
  // names another.
  if (gSession != 0 && session == gSession) {
    Reload(true);
    // Read after the reload, so the [Reenumerated] section can itself override
    // "ConfigurationApi/ReenumerateResult".
    result = Code("ConfigurationApi", "ReenumerateResult");
  }
  Record("KoPxiCfgApi_ReenumerateSystem(" + Dec(session) + ") -> " + Dec(result));
  return result;
}

// Plays the usual two-call exchange: ask with a small count, get the needed one, ask again. With
// List = 1,2 and Grow = 3, a count of 0 gives "too small" and 2, a count of 2 then gives "too
// small" and 3, and a count of 3 succeeds with 1,2,3. A negative forced result leaves buffer and
// count alone.
extern "C" int32_t CfgGetComponentList(uint32_t session, uint32_t type, uint32_t* buffer,
                                       uint32_t* count) {
  // Built before the count is overwritten, so that the journal shows what the caller passed in.
  std::string call = "KoPxiCfgApi_GetComponentList(" + Dec(session) + ", " + Dec(type) +
                     ", count=" + (count ? Dec(*count) : std::string("null")) + ")";
  const std::string section = "Components " + Dec(type);
  int32_t result = 0;
  std::string out;
  if (gSession == 0 || session != gSession) {
    result = kopxistack::kCfgBadSession;
  } else if (!count) {
    result = kopxistack::kCfgBadArgument;
  } else if ((result = Code(section, "Result")) >= 0) {
    // The list, then as many of the growing components as have joined: one joins after each
    // answer "too small", so that the caller's second call finds the list longer again.
    std::vector<uint64_t> list = gProfile.Numbers(section, "List");
    std::vector<uint64_t> grow = gProfile.Numbers(section, "Grow");
    // With "Endless" the list keeps growing after "Grow" is used up. The extra components are
    // numbered 0x7000 plus their position among the joined ones: with one entry in "Grow", the
    // second to join is 0x7001.
    bool endless = gProfile.Number(section, "Endless", 0) != 0;
    // A type not asked for before starts at 0, as the map creates its entry here.
    size_t joined = gListGrowth[type];
    for (size_t i = 0; i < joined; ++i)
      list.push_back(i < grow.size() ? grow[i] : 0x7000 + i);
    // "Claim": the count an answer "too small" reports instead of the list's length.
    const uint64_t needed =
        static_cast<uint64_t>(gProfile.Number(section, "Claim", static_cast<int64_t>(list.size())));
    // The count is held against the real length as well as the claimed one, so a "Claim" below the
    // list's length cannot lead to writing past the caller's buffer. The larger of the two is
    // reported. An empty list without a claim succeeds even with a null buffer.
    if (*count < needed || *count < list.size() || (list.size() > 0 && !buffer)) {
      *count = static_cast<uint32_t>(needed > list.size() ? needed : list.size());
      result = kopxistack::kCfgTooSmall;
      // The growth counts from the next call on; the count just reported does not include it.
      if (joined < grow.size() || endless)
        gListGrowth[type] = joined + 1;
    } else {
      for (size_t i = 0; i < list.size(); ++i)
        buffer[i] = static_cast<uint32_t>(list[i]);
      // "Overcount": a success reports this many more components than it wrote.
      *count = static_cast<uint32_t>(
          list.size() + static_cast<uint64_t>(gProfile.Number(section, "Overcount", 0)));
      for (size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : " ") + Dec(list[i]);
    }
    // Placed in front of the component numbers gathered above, and written for "too small" as well
    // as for success.
    out = " count=" + Dec(*count) + out;
  }
  Record(call + " -> " + Dec(result) + out);
  return result;
}

// The checks run in a fixed order: session, size pointer, forced result, value, then the kind of
// attribute. Here any forced result other than 0 ends the call, a positive one too, while
// CfgGetComponentList goes on with a positive one. Buffer and size stay untouched in that case.
extern "C" int32_t CfgGetAttribute(uint32_t session, uint32_t component, uint32_t attribute,
                                   void* buffer, uint32_t* size) {
  std::string call = "KoPxiCfgApi_GetAttribute(" + Dec(session) + ", " + Dec(component) + ", " +
                     Dec(attribute) + ", size=" + (size ? Dec(*size) : std::string("null")) + ")";
  const std::string section = ComponentSection(component);
  const std::string key = Dec(attribute);
  const std::string* value = section.empty() ? nullptr : gProfile.Get(section, key);
  int32_t result = 0;
  std::string out;
  if (gSession == 0 || session != gSession) {
    result = kopxistack::kCfgBadSession;
  } else if (!size) {
    result = kopxistack::kCfgBadArgument;
  } else if (!section.empty() && (result = Code(section, key + ".Result")) != 0) {
    // a forced result, as it is
  } else if (!value) {
    result = kopxistack::kCfgNotFound;
  } else if (IsTextAttribute(attribute)) {
    // A text, growing by one character of "<attribute>.Grow" after each answer "too small";
    // "<attribute>.Unterminated" hands it out without its terminating zero.
    std::string text = *value;
    std::string grow = gProfile.Text(section, key + ".Grow", "");
    bool endless = gProfile.Number(section, key + ".Endless", 0) != 0;
    bool terminated = gProfile.Number(section, key + ".Unterminated", 0) == 0;
    // A reference, so that the increment below is kept for the next call. Each pair of component
    // and attribute grows on its own.
    size_t& joined = gTextGrowth[std::make_pair(component, attribute)];
    for (size_t i = 0; i < joined; ++i)
      text += i < grow.size() ? grow[i] : 'x';
    // The size counts the terminating zero only when one is handed out: "PXI" needs 4 bytes, or 3
    // when unterminated.
    uint32_t needed = static_cast<uint32_t>(text.size() + (terminated ? 1 : 0));
    // A null buffer is a question for the size, whatever size the caller passes with it.
    if (*size < needed || (needed > 0 && !buffer)) {
      *size = needed;
      result = kopxistack::kCfgTooSmall;
      if (joined < grow.size() || endless)
        ++joined;
      out = " size=" + Dec(needed);
    } else {
      std::memcpy(buffer, text.c_str(), needed);
      // "<attribute>.ReportedSize": the size a success reports instead of the text's.
      *size = static_cast<uint32_t>(
          gProfile.Number(section, key + ".ReportedSize", static_cast<int64_t>(needed)));
      // Quoted from the local string and not from the caller's buffer, which may lack a
      // terminating zero.
      out = " size=" + Dec(*size) + " " + kopxistack::Quote(text.c_str());
    }
  } else {
    int64_t number = 0;
    uint32_t width = Width(attribute);
    // A value that is no number is answered like a missing attribute, before size and buffer are
    // looked at.
    if (!kopxistack::ParseNumber(*value, &number)) {
      // The size must match exactly. A larger buffer is refused too, and the needed size is not
      // reported back as it is for texts.
      result = kopxistack::kCfgNotFound;
    } else if (*size != width || !buffer) {
      result = kopxistack::kCfgBadArgument;
    } else if (width == 8) {
      uint64_t v = static_cast<uint64_t>(number);
      std::memcpy(buffer, &v, 8);
      out = " value=" + kopxistack::Hex(v);
    } else {
      // Only the low 32 bits are handed out: 0x100000002 arrives as 2.
      uint32_t v = static_cast<uint32_t>(number);
      std::memcpy(buffer, &v, 4);
      out = " value=" + kopxistack::Hex(v);
    }
  }
  Record(call + " -> " + Dec(result) + out);
  return result;
}

// Answers from the "Chassis" key of the component's section, after the same order of checks as
// CfgGetAttribute. The chassis number is not looked up, so it need not have a section of its own.
// On failure the output stays untouched.
extern "C" int32_t CfgGetContainingChassis(uint32_t session, uint32_t component,
                                           uint32_t* chassis) {
  const std::string section = ComponentSection(component);
  int32_t result = 0;
  std::string out;
  int64_t number = 0;
  if (gSession == 0 || session != gSession) {
    result = kopxistack::kCfgBadSession;
  } else if (!chassis) {
    result = kopxistack::kCfgBadArgument;
  } else if (!section.empty() && (result = Code(section, "Chassis.Result")) != 0) {
    // a forced result, as it is
  } else if (section.empty() || !gProfile.Get(section, "Chassis") ||
             !kopxistack::ParseNumber(*gProfile.Get(section, "Chassis"), &number)) {
    result = kopxistack::kCfgNotFound;
  } else {
    *chassis = static_cast<uint32_t>(number);
    out = " chassis=" + Dec(*chassis);
  }
  Record("KoPxiCfgApi_GetContainingChassis(" + Dec(session) + ", " + Dec(component) + ") -> " +
         Dec(result) + out);
  return result;
}

// The functions the module resolves but never calls: recorded by name, answering 0.
#define KOPXISTACK_UNUSED(name)                \
  extern "C" int32_t Cfg##name() {             \
    Record("KoPxiCfgApi_" #name "(...) -> 0"); \
    return 0;                                  \
  }
// Defined without parameters, so the caller's arguments are neither checked nor recorded, and
// these answer 0 even when no session is open.
KOPXISTACK_UNUSED(RegisterNotificationHandler)
KOPXISTACK_UNUSED(UnregisterNotificationHandler)
KOPXISTACK_UNUSED(FlushNotificationQueue)
KOPXISTACK_UNUSED(GetComponentCount)
KOPXISTACK_UNUSED(CreatePxi1ControllerAndChassis)
KOPXISTACK_UNUSED(DeleteComponent)
KOPXISTACK_UNUSED(GetChassisOrControllerRoot)
KOPXISTACK_UNUSED(GetController)
KOPXISTACK_UNUSED(GetControllerFromChassis)
KOPXISTACK_UNUSED(IdentifyPxi1Controller)
KOPXISTACK_UNUSED(GetDeviceBusDevFunc)
KOPXISTACK_UNUSED(GetChassis)
KOPXISTACK_UNUSED(IdentifyPxi1Chassis)
KOPXISTACK_UNUSED(GetContainedPeripherals)
KOPXISTACK_UNUSED(GetChassisBusList)
KOPXISTACK_UNUSED(StartBatchUpdate)
KOPXISTACK_UNUSED(RevertBatchUpdate)
KOPXISTACK_UNUSED(FinishBatchUpdate)
KOPXISTACK_UNUSED(GetTriggerRoute)
KOPXISTACK_UNUSED(SetTriggerRoute)
KOPXISTACK_UNUSED(GetLineReservation)
KOPXISTACK_UNUSED(SetLineReservation)
KOPXISTACK_UNUSED(SetAttribute)
KOPXISTACK_UNUSED(GetLastStatus)
KOPXISTACK_UNUSED(ClearStatus)

KOPXISTACK_DLLMAIN("kopxicfgapi.dll")

#ifndef _WIN32
#define KOPXISTACK_CFG_EXPORT(name) \
  KOPXISTACK_EXPORT(KoPxiCfgApi_##name, "KoPxiCfgApi_" #name, "KoPxiCfgApi_" #name, Cfg##name)
KOPXISTACK_CFG_EXPORT(Initialize)
KOPXISTACK_CFG_EXPORT(Finalize)
KOPXISTACK_CFG_EXPORT(ReenumerateSystem)
KOPXISTACK_CFG_EXPORT(RegisterNotificationHandler)
KOPXISTACK_CFG_EXPORT(UnregisterNotificationHandler)
KOPXISTACK_CFG_EXPORT(FlushNotificationQueue)
KOPXISTACK_CFG_EXPORT(GetComponentCount)
KOPXISTACK_CFG_EXPORT(GetComponentList)
KOPXISTACK_CFG_EXPORT(CreatePxi1ControllerAndChassis)
KOPXISTACK_CFG_EXPORT(DeleteComponent)
KOPXISTACK_CFG_EXPORT(GetChassisOrControllerRoot)
KOPXISTACK_CFG_EXPORT(GetController)
KOPXISTACK_CFG_EXPORT(GetControllerFromChassis)
KOPXISTACK_CFG_EXPORT(IdentifyPxi1Controller)
KOPXISTACK_CFG_EXPORT(GetDeviceBusDevFunc)
KOPXISTACK_CFG_EXPORT(GetChassis)
KOPXISTACK_CFG_EXPORT(GetContainingChassis)
KOPXISTACK_CFG_EXPORT(IdentifyPxi1Chassis)
KOPXISTACK_CFG_EXPORT(GetContainedPeripherals)
KOPXISTACK_CFG_EXPORT(GetChassisBusList)
KOPXISTACK_CFG_EXPORT(StartBatchUpdate)
KOPXISTACK_CFG_EXPORT(RevertBatchUpdate)
KOPXISTACK_CFG_EXPORT(FinishBatchUpdate)
KOPXISTACK_CFG_EXPORT(GetTriggerRoute)
KOPXISTACK_CFG_EXPORT(SetTriggerRoute)
KOPXISTACK_CFG_EXPORT(GetLineReservation)
KOPXISTACK_CFG_EXPORT(SetLineReservation)
KOPXISTACK_CFG_EXPORT(GetAttribute)
KOPXISTACK_CFG_EXPORT(SetAttribute)
KOPXISTACK_CFG_EXPORT(GetLastStatus)
KOPXISTACK_CFG_EXPORT(ClearStatus)
#endif
