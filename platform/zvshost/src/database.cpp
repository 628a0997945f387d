/*
 * Keeps typed objects in memory, checks typed access against a schema and renders the whole store
 * as text. A vector owns the objects and fixes their order, while a map from identifier to raw
 * pointer serves lookups; Create, Insert and Remove must change both together. Get and Set first
 * ask TypeOf whether the object's class declares the attribute, and only values that were set are
 * stored. Failures come back as a Status with a code and a message built from the text helpers,
 * which also serve Dump.
 */
#include "zvshost/database.h"

#include <cstdio>

namespace zvshost {

namespace {

constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);
// Returned when the object itself, or its class, cannot be found by TypeOf; requests that do not
// fit the schema give kInvalidArgument instead.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

std::string Hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
  return b;
}

Status Failed(HRESULT result, std::string what) {
  return Status{result, std::move(what)};
}

}  // namespace

Value Value::I32(int32_t v) {
  Value r;
  r.type = AttrType::kI32;
  r.i32 = v;
  return r;
}
Value Value::U32(uint32_t v) {
  Value r;
  r.type = AttrType::kU32;
  r.u32 = v;
  return r;
}
Value Value::String(Text v) {
  Value r;
  r.type = AttrType::kString;
  r.text = std::move(v);
  return r;
}
Value Value::Guid(const GUID& v) {
  Value r;
  r.type = AttrType::kGuid;
  r.guid = v;
  return r;
}
Value Value::Reference(const GUID& v) {
  Value r;
  r.type = AttrType::kReference;
  r.guid = v;
  return r;
}
Value Value::U32Array(std::vector<uint32_t> v) {
  Value r;
  r.type = AttrType::kU32Array;
  r.u32s = std::move(v);
  return r;
}
Value Value::ReferenceArray(std::vector<GUID> v) {
  Value r;
  r.type = AttrType::kReferenceArray;
  r.refs = std::move(v);
  return r;
}
Value Value::Default(AttrType type) {
  Value r;
  r.type = type;
  return r;
}

// Only the member that belongs to the type takes part, so leftovers in other members do not
// matter; a kU32 and a kI32 holding the same bits are unequal.
bool Value::operator==(const Value& o) const {
  if (type != o.type)
    return false;
  switch (type) {
    case AttrType::kI32:
      return i32 == o.i32;
    case AttrType::kU32:
      return u32 == o.u32;
    case AttrType::kString:
      return text == o.text;
    case AttrType::kGuid:
    case AttrType::kReference:
      return SameGuid(guid, o.guid);
    case AttrType::kU32Array:
      return u32s == o.u32s;
    case AttrType::kReferenceArray:
      if (refs.size() != o.refs.size())
        return false;
      for (size_t i = 0; i < refs.size(); ++i) {
        if (!SameGuid(refs[i], o.refs[i]))
          return false;
      }
      return true;
  }
  return false;
}

Database::Database(Schema schema) : schema_(std::move(schema)) {}

// The returned pointer stays owned by the database and remains good until Remove, even as the
// vector grows, because each object has its own heap allocation.
Object* Database::Create(const GUID& classId) {
  if (!schema_.Find(classId))
    return nullptr;
  auto object = std::make_unique<Object>();
  GUID id{};
  // Inserted objects may already use an identifier of this pattern, so serials in use are skipped:
  // with 00000001 loaded and nextSerial_ at 1, the new object gets 00000002 and nextSerial_ ends
  // at 3.
  do {
    id = GUID{nextSerial_++, 0x0000, 0x0000, {0x7A, 0x76, 0x73, 0x68, 0x6F, 0x73, 0x74, 0x00}};
  } while (index_.count(id));
  object->id = id;
  object->classId = classId;
  Object* raw = object.get();
  objects_.push_back(std::move(object));
  index_[id] = raw;
  return raw;
}

// Every check runs before the first change, so a refused object leaves the database as it was.
// nextSerial_ is not moved; Create steps over identifiers taken this way.
Status Database::Insert(Object object) {
  const ClassInfo* cls = schema_.Find(object.classId);
  if (!cls)
    return Failed(kInvalidArgument, "unknown class " + GuidText(object.classId));
  if (index_.count(object.id))
    return Failed(kInvalidArgument, "object " + GuidText(object.id) + " exists");
  for (const auto& [attr, value] : object.attributes) {
    auto it = cls->attributes.find(attr);
    if (it == cls->attributes.end() || it->second != value.type) {
      return Failed(kInvalidArgument, "class " + cls->name + " has no " + TypeName(value.type) +
                                          " attribute " + Hex32(attr));
    }
  }
  auto owned = std::make_unique<Object>(std::move(object));
  Object* raw = owned.get();
  objects_.push_back(std::move(owned));
  index_[raw->id] = raw;
  return Status{};
}

// Pointers to this object from Create, Find or Objects dangle afterwards. The vector is searched
// from the front, so the cost grows with the number of objects.
bool Database::Remove(const GUID& id) {
  auto it = index_.find(id);
  if (it == index_.end())
    return false;
  Object* raw = it->second;
  index_.erase(it);
  for (auto o = objects_.begin(); o != objects_.end(); ++o) {
    if (o->get() == raw) {
      objects_.erase(o);
      break;
    }
  }
  return true;
}

Object* Database::Find(const GUID& id) {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second;
}

const Object* Database::Find(const GUID& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second;
}

std::vector<const Object*> Database::Objects() const {
  std::vector<const Object*> r;
  r.reserve(objects_.size());
  for (const auto& o : objects_)
    r.push_back(o.get());
  return r;
}

Status Database::TypeOf(const GUID& id, uint32_t attr, AttrType* type) const {
  const Object* o = Find(id);
  if (!o)
    return Failed(kFail, "no object " + GuidText(id));
  const ClassInfo* cls = schema_.Find(o->classId);
  if (!cls)
    return Failed(kFail, "object " + GuidText(id) + " has an unknown class");
  auto it = cls->attributes.find(attr);
  if (it == cls->attributes.end()) {
    return Failed(kInvalidArgument, "class " + cls->name + " has no attribute " + Hex32(attr));
  }
  *type = it->second;
  return Status{};
}

Status Database::Get(const GUID& id, uint32_t attr, Value* value) const {
  AttrType type;
  Status s = TypeOf(id, attr, &type);
  if (!s.ok())
    return s;
  // TypeOf succeeded, so the object exists and Find cannot return null here.
  const Object* o = Find(id);
  auto it = o->attributes.find(attr);
  *value = it == o->attributes.end() ? Value::Default(type) : it->second;
  return Status{};
}

Status Database::Set(const GUID& id, uint32_t attr, Value value) {
  AttrType type;
  Status s = TypeOf(id, attr, &type);
  if (!s.ok())
    return s;
  if (type != value.type) {
    return Failed(kInvalidArgument, "attribute " + Hex32(attr) + " is " + TypeName(type) +
                                        ", not " + TypeName(value.type));
  }
  // A value equal to the default is stored like any other, so the attribute then counts as set and
  // appears in Dump.
  Find(id)->attributes[attr] = std::move(value);
  return Status{};
}

Status Database::Query(const GUID& classId, const std::vector<Term>& terms,
                       std::vector<GUID>* ids) const {
  const ClassInfo* cls = schema_.Find(classId);
  if (!cls)
    return Failed(kInvalidArgument, "unknown class " + GuidText(classId));
  // Terms are checked before ids is cleared and before any object is looked at, so a bad term
  // fails even with no objects and leaves the caller's list alone.
  for (const Term& t : terms) {
    auto it = cls->attributes.find(t.attr);
    bool fits = it != cls->attributes.end() &&
                (t.isText ? it->second == AttrType::kString
                          : it->second == AttrType::kI32 || it->second == AttrType::kU32);
    if (!fits) {
      return Failed(kInvalidArgument, "class " + cls->name + " has no " +
                                          (t.isText ? "string" : "integer") + " attribute " +
                                          Hex32(t.attr));
    }
  }
  ids->clear();
  for (const auto& o : objects_) {
    if (!SameGuid(o->classId, classId))
      continue;
    // Starts true so that an empty term list selects every object of the class.
    bool all = true;
    for (const Term& t : terms) {
      auto it = o->attributes.find(t.attr);
      if (t.isText) {
        // An unset attribute compares as empty text, so a term with empty text also finds objects
        // that never had it set.
        all = (it == o->attributes.end() ? Text() : it->second.text) == t.text;
      } else {
        uint32_t bits = 0;
        if (it != o->attributes.end()) {
          // Signed values are compared by bit pattern: an i32 of -1 matches a term with bits
          // 0xFFFFFFFF. An unset integer counts as 0.
          bits = it->second.type == AttrType::kI32 ? static_cast<uint32_t>(it->second.i32)
                                                   : it->second.u32;
        }
        all = bits == t.bits;
      }
      if (!all)
        break;
    }
    if (all)
      ids->push_back(o->id);
  }
  return Status{};
}

// ---- Text forms

std::string GuidText(const GUID& g) {
  char b[40];
  std::snprintf(b, sizeof b, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return b;
}

bool ParseGuid(const std::string& text, GUID* id) {
  std::string t = text;
  // Braces are removed only as a pair; with just one the length is 37 and the text is refused
  // below.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}')
    t = t.substr(1, 36);
  if (t.size() != 36)
    return false;
  uint8_t bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < t.size();) {
    // Each group has an even number of digits, so the two-digit reads below never run across a
    // hyphen, and the 32 digits fill bytes exactly.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-')
        return false;
      ++i;
      continue;
    }
    int v = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      char c = t[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0)
        return false;
      v = v * 16 + d;
    }
    bytes[n++] = static_cast<uint8_t>(v);
  }
  GUID g{};
  // Digits are most significant first, so the numeric fields are put together by shifting,
  // whatever the machine's byte order: 0000000A gives 0, 0, 0, 10 and Data1 is 10. Data4 is a
  // plain byte sequence and is copied in order.
  g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
            bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i)
    g.Data4[i] = bytes[8 + i];
  *id = g;
  return true;
}

Text Utf16FromUtf8(const std::string& s) {
  Text out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool bad = i + len > s.size();
    for (size_t k = 1; !bad && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        bad = true;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (bad || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Only the lead byte is passed over; any bytes behind it are examined again as possible
      // starts, so E2 41 gives U+FFFD and then A.
      ++i;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8FromUtf16(const Text& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t cp = t[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
        t[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      // The low half was used up with the high one; without this step it would be seen again as a
      // lone surrogate and add a U+FFFD.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ---- Dump

namespace {

std::string Quoted(const Text& t) {
  std::string out = "\"";
  for (char c : Utf8FromUtf16(t)) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // u is unsigned because a plain char may be signed, and UTF-8 bytes from 0x80 up would
        // then look smaller than 0x20 and be escaped. They pass through unchanged instead; 0x1B
        // becomes \x1B.
        if (u < 0x20 || u == 0x7F) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", u);
          out += b;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string ValueText(const Value& v) {
  switch (v.type) {
    case AttrType::kI32:
      return std::to_string(v.i32);
    case AttrType::kU32:
      return std::to_string(v.u32);
    case AttrType::kString:
      return Quoted(v.text);
    case AttrType::kGuid:
    case AttrType::kReference:
      return GuidText(v.guid);
    case AttrType::kU32Array: {
      std::string s = "[";
      for (size_t i = 0; i < v.u32s.size(); ++i)
        s += (i ? " " : "") + std::to_string(v.u32s[i]);
      return s + "]";
    }
    case AttrType::kReferenceArray: {
      std::string s = "[";
      for (size_t i = 0; i < v.refs.size(); ++i)
        s += (i ? " " : "") + GuidText(v.refs[i]);
      return s + "]";
    }
  }
  return "?";
}

}  // namespace

std::string Database::Dump() const {
  std::string out = "objects " + std::to_string(objects_.size()) + "\n";
  for (const auto& o : objects_) {
    const ClassInfo* cls = schema_.Find(o->classId);
    // A class the schema does not know is shown by its identifier, so Dump still works on such
    // objects.
    out += "object " + GuidText(o->id) + " " + (cls ? cls->name : GuidText(o->classId)) + "\n";
    // The attribute map is sorted by identifier, so the order of Set calls does not affect the
    // text.
    for (const auto& [attr, value] : o->attributes) {
      out += "  " + Hex32(attr) + " " + TypeName(value.type) + " " + ValueText(value) + "\n";
    }
  }
  return out;
}

}  // namespace zvshost
