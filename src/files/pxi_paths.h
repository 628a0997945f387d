#pragma once
// Where the system's files are. The PXI directory and the chassis description directory come
// from the registry of the installed PXI software stack; pxisys.ini and pxiesys.ini lie in the
// Windows directory. Every function gives a new 8-bit path (UTF-8 where it comes from the
// registry) and never checks that the file exists: callers decide what a missing file means.
//
// The two registry values are cached for the life of the module: the first successful,
// non-empty read is kept, and a value changed or deleted later is not seen again. A value that
// could not be read (or was empty) is read again at the next call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"

constexpr int32_t kPathsErrNoPxiDirectory = -146102;  // FindPxiDirectory: no registry value

// The registry values: "Path" (default view) and "ChassisDescriptionFilePath" (32-bit view).
constexpr const char kPxiInstallKey[] = "SOFTWARE\\Orvane\\KO-PXIRM\\CurrentVersion";
constexpr const char kPxiInstallValue[] = "Path";
constexpr const char kChassisDescriptionKey[] = "SOFTWARE\\PXISA\\CurrentVersion";
constexpr const char kChassisDescriptionValue[] = "ChassisDescriptionFilePath";
constexpr const char kDefaultPxiDirectory[] = "C:\\Program Files\\Orvane\\PXI";

// The PXI directory without a trailing backslash, or the default directory when the registry
// value cannot be read.
std::string GetPxiDirectory();

// directory := the PXI directory without a trailing backslash. Without the registry value the
// directory stays as it was and result becomes -146102 unless it is negative already.
void FindPxiDirectory(std::string& directory, int32_t& result);

// The Windows directory + "\pxisys.ini" / "\pxiesys.ini" ("\pxisys.ini" on the current drive
// when the Windows directory is unknown).
std::string GetPxisysIniPath();
std::string GetPxiesysIniPath();

// The PXI directory + "\pxiident.ini".
std::string GetPxiIdentIniPath();

// The chassis description directory without a trailing backslash (an empty registry value
// gives the empty text), or the PXI directory + "\Hardware Descriptions\Chassis" when the value
// cannot be read.
std::string GetChassisDescriptionDirectory();

// The raw registry values, cached. With an error in the status on entry, or after a failed
// read (status: the registry's code, or -52000), the empty text.
std::string ReadPxiInstallDir(sStatus& status);
std::string ReadChassisDescriptionDir(sStatus& status);

// Forgets both cached values, as unloading the module does. For tests only.
void ResetRegistryCachesForTesting();

// `text` without one trailing backslash.
std::string StripTrailingBackslash(std::string_view text);

// Appends the names (without folder) of the entries that match `pattern`, directories
// included, in the order of the file system. Nothing for a null or empty pattern or no match.
void ListMatchingFiles(const char* pattern, std::vector<std::string>& list);
