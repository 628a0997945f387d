#pragma once
// The INI file engine: one INI file in memory as an ordered list of sections, each an ordered
// list of keys with values. Every text file of the system is read and written through it, and
// the files it writes are read by other programs of the PXI software stack.
//
// Text form written (CR LF line ends, nothing escaped):
//   [Section]
//   Key = Value            or  Key = "Value"   when the entry has a quote character
//   Long Line0001 = ...    a key whose line would pass 80 characters is split into part keys
//                          ("<key> Line%04d") that the reader joins again; a value whose
//                          parts would not read back as it (blanks or quotes at a part's
//                          ends, " Line" in the key, part keys of that key in the section)
//                          stays on one line
//   <empty line after each section>
//
// Names compare case-insensitively (a-z only), ignoring leading and trailing white space.
// All texts are 8-bit in the file's own encoding; the engine converts nothing.
// Results: 0 (load/save) or 1 (lookups, changes) on success; negative codes below.
// The engine never throws.
#include <cstddef>
#include <cstdint>

#include "support/win32.h"

struct IniFile;
struct IniSection;
struct IniEntry;

// Result codes.
constexpr int32_t kIniErrNoRoomForPart = -2;  // a value must be continued; the key leaves no room
constexpr int32_t kIniErrByteOrderMark = -3;  // UTF-16 or UTF-32 byte-order mark
constexpr int32_t kIniErrTempCreate = -5;     // temporary file: other failure than "exists"
constexpr int32_t kIniErrEmptyName = -6;      // empty section name or key given to IniSetValue
constexpr int32_t kIniErrNoMemory = -12;
constexpr int32_t kIniErrNotWritable = -13;  // target not writable, or the move failed
constexpr int32_t kIniErrNoFile = -22;       // no path, or no file of that name
constexpr int32_t kIniErrWrite = -28;        // writing or flushing the output failed
constexpr int32_t kIniErrOpenRead = -5001;
constexpr int32_t kIniErrRead = -5002;
constexpr int32_t kIniErrTempNamesTaken = -5003;
constexpr int32_t kIniErrOpenOutput = -5004;
constexpr int32_t kIniErrNotInt32 = -5021;

// A new empty object, or null when memory runs out. Release with IniDestroy.
IniFile* IniCreate();
void IniDestroy(IniFile* ini);

// Replaces the whole contents with the file's. On -22, -5001 and -3 the object is unchanged;
// on -5002 and -12 what was read before the failure stays.
int32_t IniLoad(IniFile* ini, const char* path);
int32_t IniLoadW(IniFile* ini, const WCHAR* path);

// Safe rewrite: the text goes to an exclusive temporary file in the target's folder
// ("ini$$<n>.TMP", n = 0..999), is flushed to the disk and moved onto the target in one
// rename. A failed save leaves the target as it was. The object is not changed.
// -22 also when the target or its temporary name would pass MAX_PATH - 1 characters.
int32_t IniSave(const IniFile* ini, const char* path);
int32_t IniSaveW(const IniFile* ini, const WCHAR* path);

// The section of that name, or null. The section found last is tried first.
IniSection* IniFindSection(IniFile* ini, const char* name);
// The first entry of that key in order (in a sorted section, one found by binary search), or
// null. Loading can leave a key twice: a joined continued key next to one of the same name.
IniEntry* IniFindKey(IniSection* section, const char* key);
// 1 when the key exists; a missing section counts as a missing key.
int32_t IniKeyExists(IniFile* ini, const char* section, const char* key);
// 1 and *value := the stored text (owned by the object, valid until the key, its section or
// the object changes), or 0 and *value := null.
int32_t IniGetValue(IniFile* ini, const char* section, const char* key, const char** value);
// 1 and *value := the value with escapes resolved (valid until the next call of this
// operation on the object), 0 when missing, or -12. Escapes: \\ \n \t, \xHH (two hex
// digits, either case) for that byte; a backslash before any other character, "x" without two
// hex digits included, gives that character; a trailing backslash is dropped.
int32_t IniGetUnescapedValue(IniFile* ini, const char* section, const char* key,
                             const char** value);
// 1 and *value, 0 when the key is missing or its value blank, or -5021.
int32_t IniGetInt32(IniFile* ini, const char* section, const char* key, int32_t* value);
// Sets the key in the section, creating either when missing (a new section goes last, a new
// key last or, in a sorted section, at its sorted place; an existing key keeps its place and
// spelling). Names and value are stored trimmed of white space. CR and LF in the value become
// blanks, so that no value can end its line in the file and add lines of its own. quote: 0 for
// none, otherwise written before and after the value. 1; -6 for an empty (or blank) section
// name or key; -12 when memory runs out, and then nothing is added.
int32_t IniSetValue(IniFile* ini, const char* section, const char* key, const char* value,
                    char quote);
// The same for a value of `length` bytes that may hold NUL bytes; they become blanks too.
int32_t IniSetValueN(IniFile* ini, const char* section, const char* key, const char* value,
                     size_t length, char quote);
// 1 when the section was removed with all its keys, 0 when there is none.
int32_t IniDeleteSection(IniFile* ini, const char* section);
uint32_t IniSectionCount(const IniFile* ini);
// Positions count from 1. The section at the position becomes the one lookups try first.
int32_t IniSectionName(IniFile* ini, uint32_t position, const char** name);
uint32_t IniKeyCount(const IniSection* section);
const IniEntry* IniKeyAt(const IniSection* section, uint32_t position);
// Sorts the section's keys by the name order (upper case, then unsigned bytes; the order of
// equal keys is not defined). They are written in that order, and new keys go to their sorted
// place, until the section is removed. 1, or 0 when there is no such section.
int32_t IniSortKeys(IniFile* ini, const char* section);
// Optional white space, an optional sign directly before one or more decimal digits of at most
// 4294967295, optional white space, nothing else. Outputs are set only on success.
bool IniParseDecimal(const char* text, uint32_t* magnitude, bool* negative);
// Bytes of the buffer behind IniGetUnescapedValue: 256 at first, grown to what a value needs,
// shrunk again when more than 1024 bytes larger than needed.
size_t IniScratchSize(const IniFile* ini);

// Read access to an entry.
const char* IniEntryKey(const IniEntry* entry);
const char* IniEntryValue(const IniEntry* entry);
char IniEntryQuote(const IniEntry* entry);
const char* IniSectionNameOf(const IniSection* section);
