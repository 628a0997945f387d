/*
 * Turns a numeric result code into text for people, and explains why a module failed to load. A
 * code goes through one linear search of a constant table, and the row found, or a generic success
 * or failure answer chosen by sign, is then formatted with its number in hexadecimal or decimal.
 * The load-failure text works from the loader's message, a check that the file exists and a second
 * small table of system errors. Nothing here keeps state between calls, so the functions can be
 * called in any order.
 */
#include "codes.h"

#include <unistd.h>

#include "common.h"

namespace pxiconf {

namespace {

struct sCodeRow {
  int32_t code;
  sCodeInfo info;
};

// Rows can stand in any order, but each code must occur once: the search stops at the first match,
// so a second row for the same code would not be reached. The casts are needed because a literal
// such as 0x80004005 does not fit int32_t, and braces do not allow that narrowing.
const sCodeRow kCodes[] = {
    {0, {"S_OK", "success"}},
    {1, {"S_FALSE", "success; the expert had nothing to do for it"}},
    {static_cast<int32_t>(0x80004001), {"E_NOTIMPL", "not implemented"}},
    {static_cast<int32_t>(0x80004002),
     {"E_NOINTERFACE", "the object does not offer that interface"}},
    {static_cast<int32_t>(0x80004003), {"E_POINTER", "a null argument"}},
    {static_cast<int32_t>(0x80004005),
     {"E_FAIL", "general failure: the expert refused the request or could not complete it"}},
    {static_cast<int32_t>(0x8007000E), {"E_OUTOFMEMORY", "out of memory"}},
    {static_cast<int32_t>(0x80070057),
     {"E_INVALIDARG",
      "bad argument: a provider that the expert does not know, or a payload of the wrong size"}},
    {static_cast<int32_t>(0x80040306),
     {"ZVS_E_SCHEMA_MISMATCH",
      "an object is not of the class the expert expects, or its class lacks an attribute"}},
    {static_cast<int32_t>(0x80040303), {"ZVS_E_NO_SYSTEM_OBJECT", "there is no PXI system object"}},
    // The identification database (pxiident.ini).
    {-78100, {"IDENT_NULL_ARGUMENT", "a required argument is missing"}},
    {-78101, {"IDENT_CREATE_INI", "the INI object cannot be created"}},
    {-78200, {"IDENT_NOT_OPEN", "the identification database is not open"}},
    {-78202, {"IDENT_SAVE", "pxiident.ini cannot be written"}},
    {-78301, {"IDENT_BAD_PROPERTY", "unknown property, or an empty trigger line name"}},
    {-78302, {"IDENT_NO_VALUE", "the value is missing or unreadable"}},
    {-78303, {"IDENT_WRITE", "a value cannot be written"}},
    {-78400, {"IDENT_NO_SECTION", "no such section"}},
    {-78401, {"IDENT_CHASSIS_IN_USE", "the chassis number is already in use"}},
    {-78402, {"IDENT_NO_LINE", "the trigger line has no key in its section"}},
    {-78403, {"IDENT_BUS_NOT_LISTED", "no such trigger bus in the chassis's TriggerBusList"}},
    {-78404, {"IDENT_LINE_ROUTED", "a routed line cannot be made dynamic or static"}},
    {-78405, {"IDENT_BAD_RESERVATION", "unrecognised reservation"}},
    {-78406, {"IDENT_NO_ROUTING", "the chassis does not support trigger routing"}},
    {-78407, {"IDENT_LINE_STATIC", "a statically reserved line cannot be routed"}},
    // Chassis description files, number lists, pxiesys.ini and sbconfig.ini.
    {-153101, {"CHASSIS_DESC_NO_DIRECTORY", "no chassis description directory"}},
    {-153102, {"CHASSIS_DESC_NOT_FOUND", "no chassis description for the vendor and model"}},
    {-153103, {"CHASSIS_DESC_INCOMPLETE", "a required section or key is missing"}},
    {-153104, {"CHASSIS_DESC_NOT_LOADED", "the description has no contents"}},
    {-665100, {"NUMBER_LIST_NULL", "no number list text"}},
    {-665102, {"NUMBER_LIST_MALFORMED", "a comma is not followed by a number"}},
    {-14601, {"PXIESYS_NO_CHASSIS", "pxiesys.ini has no section for the chassis"}},
    {-50003, {"PXIESYS_MISSING", "a required key or section of pxiesys.ini is missing"}},
    {-50175, {"PXIESYS_NOT_NUMBER", "a number of pxiesys.ini is not a signed 32-bit decimal"}},
    {-50352, {"NO_MEMORY", "the INI object cannot be created, or memory ran out"}},
    {-50207, {"SBCONFIG_UNREADABLE", "sbconfig.ini exists but cannot be read"}},
    {-50209, {"SBCONFIG_NOT_NUMBER", "Configured in sbconfig.ini is not a number"}},
    {-146102, {"NO_PXI_DIRECTORY", "the PXI directory is not in the registry"}},
    {-50150, {"IDENT_EXCHANGE_FAILED", "the identification exchange failed"}},
    // The INI engine.
    {-3, {"INI_BYTE_ORDER_MARK", "the file starts with a UTF-16 or UTF-32 byte-order mark"}},
    {-22, {"INI_NO_FILE", "no such file"}},
    {-5001, {"INI_OPEN_READ", "the file exists but cannot be opened"}},
    {-5002, {"INI_READ", "reading the file failed"}},
    {-5021, {"INI_NOT_INT32", "not a signed 32-bit decimal number"}},
};

}  // namespace

// Returns a copy of the row's info. Its pointers lead to string literals, so they stay valid for
// the life of the program and the caller frees nothing.
sCodeInfo DescribeCode(int32_t code) {
  for (const sCodeRow& row : kCodes)
    if (row.code == code)
      return row.info;
  // An unlisted code is still classed by its sign: 5 gives "success" and -9 gives "failure", both
  // with a null name that callers must check before use.
  if (code >= 0)
    return {nullptr, "success"};
  return {nullptr, "failure"};
}

std::string CodeText(int32_t code) {
  sCodeInfo info = DescribeCode(code);
  // A top hexadecimal digit of 8 marks the system style of code. 0x80004005 masks to 0x80000000
  // and is shown in hexadecimal, while -78406 is 0xFFFECDBA, masks to 0xF0000000 and stays
  // decimal. 0 and 1 lack that digit and are named separately.
  bool hresult =
      (static_cast<uint32_t>(code) & 0xF0000000u) == 0x80000000u || code == 0 || code == 1;
  std::string number = hresult ? Hex32(static_cast<uint32_t>(code)) : std::to_string(code);
  // The null name is replaced here because appending a null char pointer to a std::string is
  // undefined.
  return number + " " + (info.name ? info.name : "(unnamed)") + " (" + info.meaning + ")";
}

std::string ModuleLoadFailureText(const std::string& path, const std::string& loaderError,
                                  uint32_t lastError) {
  struct sLoadError {
    uint32_t code;
    const char* name;
    const char* meaning;
  };
  static const sLoadError kErrors[] = {
      {2, "ERROR_FILE_NOT_FOUND", "there is no such file"},
      {3, "ERROR_PATH_NOT_FOUND", "there is no such folder"},
      {5, "ERROR_ACCESS_DENIED", "the file cannot be read"},
      {126, "ERROR_MOD_NOT_FOUND", "a library that it needs is missing"},
      {193, "ERROR_BAD_EXE_FORMAT", "the file is not a library of this platform"},
      {1114, "ERROR_DLL_INIT_FAILED", "the library refused to be loaded (its DllMain failed)"},
  };
  // rfind with position 0 can match only at the start, so this is a prefix test. Any other loader
  // message is returned as it is, and lastError plays no part.
  if (loaderError.rfind("LoadLibraryA failed", 0) != 0)
    return loaderError;
  // Asked before the table, so a missing module file is reported as such whatever lastError holds.
  // With the file known to exist, error 126 can then be told as a missing library that the module
  // needs.
  if (access(path.c_str(), F_OK) != 0)
    return "there is no such file";
  for (const sLoadError& e : kErrors)
    if (e.code == lastError)
      return std::string(e.meaning) + " (error " + std::to_string(e.code) + " " + e.name + ")";
  // An error number outside the table keeps the loader's own wording, so no detail is lost.
  return loaderError;
}

}  // namespace pxiconf
