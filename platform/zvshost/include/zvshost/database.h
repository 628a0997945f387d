#pragma once
// The host's object database: objects with a class, a GUID identifier and typed attribute
// values. Plain C++ types throughout, so that a tool can enumerate and persist everything.
//
// Rules (those of the host contract):
// - an attribute of the object's class that was never set reads as 0, the empty text or the
//   empty array; an attribute that the class does not have, or a value of another type, is a
//   failure (0x80070057);
// - Remove deletes the object only: references that other objects hold stay where they are;
// - queries match the object's own class (not derived classes) and all terms.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvshost/schema.h"

namespace zvshost {

using Text = std::u16string;

// One attribute value. Only the member of `type` is meaningful; kReference and kGuid use `guid`.
struct Value {
  AttrType type = AttrType::kU32;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  Text text;
  GUID guid{};
  std::vector<uint32_t> u32s;
  std::vector<GUID> refs;

  static Value I32(int32_t v);
  static Value U32(uint32_t v);
  static Value String(Text v);
  static Value Guid(const GUID& v);
  static Value Reference(const GUID& v);
  static Value U32Array(std::vector<uint32_t> v);
  static Value ReferenceArray(std::vector<GUID> v);
  // The value an unset attribute of this type reads as.
  static Value Default(AttrType type);
  bool operator==(const Value& other) const;
};

struct Object {
  GUID id{};
  GUID classId{};
  std::map<uint32_t, Value> attributes;  // only what was set
  uint32_t commits = 0;                  // Commit calls seen (not persisted state)
};

// The outcome of a database operation: result 0, or a failure code with what failed.
struct Status {
  HRESULT result = 0;
  std::string what;
  bool ok() const { return result >= 0; }
};

// A query term: an integer (I32 or U32 attribute, compared as 32-bit patterns) or a text
// (exact, case-sensitive).
struct Term {
  uint32_t attr = 0;
  bool isText = false;
  uint32_t bits = 0;
  Text text;
};

class Database {
 public:
  explicit Database(Schema schema = Schema::Standard());

  const Schema& schema() const { return schema_; }
  Schema& schema() { return schema_; }

  // A new object of a known class with a fresh identifier; null when the class is unknown.
  Object* Create(const GUID& classId);
  // Inserts an object with its own identifier (a database being loaded). Fails when the class is
  // unknown, the identifier exists, or a value does not fit the class.
  Status Insert(Object object);
  // Deletes the object only; false when there is none.
  bool Remove(const GUID& id);

  Object* Find(const GUID& id);
  const Object* Find(const GUID& id) const;
  // Every object, in creation (or insertion) order.
  std::vector<const Object*> Objects() const;
  size_t size() const { return objects_.size(); }

  // Typed access with the rules above. Get gives the default of the attribute's type when unset.
  Status Get(const GUID& id, uint32_t attr, Value* value) const;
  Status Set(const GUID& id, uint32_t attr, Value value);
  // The declared type of attr in the object's class.
  Status TypeOf(const GUID& id, uint32_t attr, AttrType* type) const;

  // Identifiers of the objects of exactly classId that satisfy every term, in creation order.
  // Terms must name attributes of the class with a fitting type.
  Status Query(const GUID& classId, const std::vector<Term>& terms, std::vector<GUID>* ids) const;

  // Identifiers are {SSSSSSSS-0000-0000-7A76-73686F737400} with a serial counted from 1, so that
  // dumps of the same steps are identical. A loaded database continues after its serial.
  uint32_t nextSerial() const { return nextSerial_; }
  void setNextSerial(uint32_t serial) { nextSerial_ = serial; }

  // The whole database as stable text, for golden comparisons:
  //
  //   objects 2
  //   object {00000001-0000-0000-7A76-73686F737400} Chassis
  //     0x58C0000A u32 4294967295
  //     0x5AC00019 i32 -1
  //     0xB8C00009 string "added by PXIe"
  //     0xE0C10007 guid {4E196DBB-339B-4057-8FCB-CBC6DA74997D}
  //     0xE2C04009 u32[] [1 0 0]
  //     0xEEC0001C refs [{00000002-0000-0000-7A76-73686F737400}]
  //   object {00000002-0000-0000-7A76-73686F737400} Slot
  //
  // Objects in creation order, each with its class name; only attributes that were set, in
  // increasing identifier order (a reference is "ref {...}"). Texts are UTF-8 in double quotes
  // with \\, \", \r, \n, \t and \xNN for other control characters. Every line ends with LF.
  std::string Dump() const;

 private:
  Schema schema_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::map<GUID, Object*, GuidLess> index_;
  uint32_t nextSerial_ = 1;
};

// Text forms of identifiers: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidText(const GUID& id);
// Accepts the form above with or without braces, any letter case.
bool ParseGuid(const std::string& text, GUID* id);

// UTF-8 <-> UTF-16 for descriptions and dumps (invalid input becomes U+FFFD).
Text Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const Text& text);

}  // namespace zvshost
