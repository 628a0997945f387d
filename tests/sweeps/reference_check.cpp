/*
 * Walks the attributes of the objects in the database and writes one line of text for each
 * reference whose target the database no longer finds. An empty result means that the references
 * all resolve.
 */
#include "sweeps/reference_check.h"

#include <cstdio>

namespace kopxie_sweep {
namespace {

std::string ClassName(const zvshost::Database& db, const GUID& classId) {
  // A holder whose class is not in the schema is still reported, with the class identifier in
  // place of the name.
  const zvshost::ClassInfo* cls = db.schema().Find(classId);
  return cls ? cls->name : zvshost::GuidText(classId);
}

std::string Attribute(uint32_t attr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(attr));
  return text;
}

}  // namespace

std::vector<std::string> DanglingReferences(const zvshost::Database& db) {
  std::vector<std::string> found;
  for (const zvshost::Object* object : db.Objects()) {
    const std::string holder =
        zvshost::GuidText(object->id) + " " + ClassName(db, object->classId) + " ";
    for (const auto& [attr, value] : object->attributes) {
      if (value.type == zvshost::AttrType::kReference) {
        // Only a single reference may be null; array entries get no such exemption, so a null
        // entry is looked up like the others.
        if (!SameGuid(value.guid, GUID{}) && !db.Find(value.guid))
          found.push_back(holder + Attribute(attr) + " -> " + zvshost::GuidText(value.guid));
      } else if (value.type == zvshost::AttrType::kReferenceArray) {
        for (size_t i = 0; i < value.refs.size(); ++i) {
          if (!db.Find(value.refs[i])) {
            found.push_back(holder + Attribute(attr) + "[" + std::to_string(i) + "] -> " +
                            zvshost::GuidText(value.refs[i]));
          }
        }
      }
    }
  }
  return found;
}

}  // namespace kopxie_sweep
