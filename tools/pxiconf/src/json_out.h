#pragma once
// JSON for scripts: documents are built with nlohmann::json (keys kept in the order written) and
// printed with two-space indents. Text that is not valid UTF-8 is replaced by U+FFFD, never
// passed on, so that the output always parses.
#include <nlohmann/json.hpp>

#include <string>

namespace pxiconf {

using Json = nlohmann::ordered_json;

inline std::string JsonText(const Json& doc) {
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace pxiconf
