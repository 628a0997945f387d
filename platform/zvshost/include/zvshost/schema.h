#pragma once
// The host's schema: classes and their typed attributes. Plain data, so that a tool can persist
// and inspect it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_framework.h"

namespace zvshost {

// Value types; the numbers are the host type codes that IzvsMetaAttribute::GetType answers.
enum class AttrType : uint32_t {
  kI32 = 1,
  kU32 = 2,
  kString = 4,
  kReference = 5,
  kU32Array = 9,
  kReferenceArray = 12,
  kGuid = 16,  // 16-byte identifier (high byte 0xE0)
};

const char* TypeName(AttrType type);

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// One class. `attributes` is complete: the attributes common to every class, the base class's
// and the class's own.
struct ClassInfo {
  GUID id{};
  std::string name;
  bool hasBase = false;
  GUID base{};
  std::map<uint32_t, AttrType> attributes;
};

class Schema {
 public:
  // Empty: no class at all.
  Schema() = default;
  // The host's own table of the PXI classes and their typed attributes (not taken from the
  // module's constants). The system slot and peripheral slot classes derive from the slot class.
  static Schema Standard();

  // Declares or retypes one attribute of a class (tests make classes that disagree with the
  // high-byte rule). False when the class is unknown.
  bool DeclareAttribute(const GUID& classId, uint32_t attr, AttrType type);
  bool RemoveAttribute(const GUID& classId, uint32_t attr);

  const ClassInfo* Find(const GUID& classId) const;
  // True when cls is base or derives from it.
  bool DerivesFrom(const GUID& cls, const GUID& base) const;
  // Classes in the order they were added.
  const std::vector<ClassInfo>& classes() const { return classes_; }

 private:
  std::vector<ClassInfo> classes_;
};

}  // namespace zvshost
