#pragma once
// What the stand-ins of the PXI libraries share with the people and tests that drive them: where
// they read the hardware profile, where they record the calls they receive, and the result codes
// they invent. The profile's format is documented in docs/hardware-profile.md.
#include <cstdint>

namespace kopxistack {

// Windows paths, read and written through the Win32 file functions: in a Linux system root the
// platform layer maps them, under Wine they are on the prefix's C drive.
constexpr const char kFolder[] = "C:\\ko-rt\\pxistack";
constexpr const char kProfilePath[] = "C:\\ko-rt\\pxistack\\hardware.ini";
constexpr const char kJournalPath[] = "C:\\ko-rt\\pxistack\\journal.txt";

// Result codes of the stand-ins beyond those the module relies on.
constexpr int32_t kCfgTooSmall = -313032;     // buffer too small; the size or count needed is out
constexpr int32_t kCfgBadSession = -313010;   // not the session that KoPxiCfgApi_Initialize gave
constexpr int32_t kCfgNotFound = -313020;     // no such component, attribute or containing chassis
constexpr int32_t kCfgBadArgument = -313021;  // null pointer, or a size that is not the width
constexpr int32_t kSvcNotFound = -26310;      // no such chassis or chassis attribute
constexpr int32_t kSvcBadSession = -26311;    // not the session that openPXISession gave
constexpr int32_t kRmUnknownText = -26320;    // destroy called with a text the library never gave

}  // namespace kopxistack
