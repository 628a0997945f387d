#pragma once
// The JSON forms of what refresh and ident print (refresh.schema.json, ident.schema.json beside
// the sources).
#include <string>
#include <vector>

#include "diff.h"
#include "json_out.h"

namespace pxiconf {

// An attribute value as JSON: numbers, strings (UTF-8), identifiers "{...}", arrays.
Json ValueJson(const zvshost::Value& value);
// The changed objects, each with its attributes (`brief`: without them).
Json ChangesJson(const std::vector<sObjectChange>& changes, bool brief);
// A result code: {"code": 2147500037, "hex": "0x80004005", "name": "E_FAIL" | null, "text"}.
Json CodeJson(int32_t code);
// pxiident.ini as the INI engine reads it: sections and keys in file order, with their lines.
Json IdentJson(const std::string& file, const std::string& text);

}  // namespace pxiconf
