/*
 * Turns attribute values, object changes, result codes and the text of pxiident.ini into JSON.
 * ChangesJson uses ValueJson for the two sides of each attribute, and IdentJson builds on the line
 * index of ScanRawIni. Where something doesn't exist, such as an old value or the name of a code,
 * the field stays and holds null.
 */
#include "report_json.h"

#include "codes.h"
#include "common.h"
#include "raw_ini.h"

namespace pxiconf {

Json ValueJson(const zvshost::Value& v) {
  using zvshost::AttrType;
  switch (v.type) {
    case AttrType::kI32:
      return v.i32;
    case AttrType::kU32:
      return v.u32;
    case AttrType::kString:
      return zvshost::Utf8FromUtf16(v.text);
    case AttrType::kGuid:
    // A reference is written like a plain identifier, so the JSON alone doesn't tell the two types
    // apart.
    case AttrType::kReference:
      return zvshost::GuidText(v.guid);
    case AttrType::kU32Array: {
      Json a = Json::array();
      for (uint32_t n : v.u32s)
        a.push_back(n);
      return a;
    }
    case AttrType::kReferenceArray: {
      Json a = Json::array();
      for (const GUID& g : v.refs)
        a.push_back(zvshost::GuidText(g));
      return a;
    }
  }
  // Reached when the type is none of those above; the value then becomes null.
  return nullptr;
}

Json ChangesJson(const std::vector<sObjectChange>& changes, bool brief) {
  Json objects = Json::array();
  for (const sObjectChange& c : changes) {
    Json o;
    o["change"] = c.kind == sObjectChange::kAdded     ? "added"
                  : c.kind == sObjectChange::kRemoved ? "removed"
                                                      : "changed";
    o["id"] = zvshost::GuidText(c.object->id);
    o["class"] = zvshost::GuidText(c.object->classId);
    o["label"] = c.label;
    // Filled only when the old object has a different id, otherwise null. c.old may be null, but
    // c.object is used unchecked and must be set for each kind of change.
    o["rebuiltFrom"] =
        c.old && !(c.old->id == c.object->id) ? Json(zvshost::GuidText(c.old->id)) : Json();
    // A brief report has no "attributes" field at all, which differs from an empty array.
    if (!brief) {
      o["attributes"] = Json::array();
      for (const sAttributeChange& a : c.attributes)
        o["attributes"].push_back({{"id", Hex32(a.attr)},
                                   {"name", a.name},
                                   {"before", a.before ? ValueJson(*a.before) : Json()},
                                   {"after", a.after ? ValueJson(*a.after) : Json()}});
    }
    objects.push_back(std::move(o));
  }
  return objects;
}

Json CodeJson(int32_t code) {
  sCodeInfo info = DescribeCode(code);
  return {{"code", code},
          {"hex", Hex32(static_cast<uint32_t>(code))},
          {"name", info.name ? Json(info.name) : Json()},
          {"text", CodeText(code)}};
}

Json IdentJson(const std::string& file, const std::string& text) {
  sRawIni raw = ScanRawIni(text);
  Json sections = Json::array();
  for (const sRawLine& l : raw.lines) {
    if (l.kind == sRawLine::kSection) {
      sections.push_back({{"name", l.name}, {"line", l.line}, {"keys", Json::array()}});
    } else if (l.kind == sRawLine::kKey && !sections.empty()) {
      // Keys go to the section added last, and those before the first header are left out. A
      // repeated header starts a second entry, and repeated keys are all listed, not merged as
      // FindKey would do.
      sections.back()["keys"].push_back({{"key", l.name}, {"value", l.value}, {"line", l.line}});
    }
  }
  return {{"format", "pxiconf.ident/1"}, {"file", file}, {"sections", std::move(sections)}};
}

}  // namespace pxiconf
