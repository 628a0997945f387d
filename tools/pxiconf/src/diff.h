#pragma once
// What changed between two states of the host database, object by object and attribute by
// attribute, with the names people know the attributes by.
#include <string>
#include <vector>

#include "zvshost/database.h"

namespace pxiconf {

// The attribute's name in its class ("model", "trigger buses"), or its identifier in hex.
std::string AttributeName(const GUID& classId, uint32_t attr);
// An unsigned 32-bit value of the attribute as people read it: flags in hex, "none" for the
// host's 0xFFFFFFFF, "driven" / "not driven" for a trigger bridge's line directions.
std::string U32Text(const GUID& classId, uint32_t attr, uint32_t value);
// A short name of an object for people: "chassis 1", "trigger bus 2 of chassis 1",
// "bridge 1E,null", "PXI system".
std::string ObjectLabel(const std::vector<zvshost::Object>& objects, const zvshost::Schema& schema,
                        const zvshost::Object& object);

struct sDiffSummary {
  size_t added = 0, removed = 0, changed = 0;
  size_t rebuilt = 0;  // bridges the module built again with the same contents
  bool empty() const { return !added && !removed && !changed; }
};

// One attribute that differs: its values before and after (null where the object or the
// attribute is missing) and, for a list of references, the labels that came and went.
struct sAttributeChange {
  uint32_t attr = 0;
  std::string name;
  const zvshost::Value* before = nullptr;
  const zvshost::Value* after = nullptr;
  std::string beforeText, afterText;  // as people read them ("none", "driven", "[chassis 1]")
  std::vector<std::string> added, removed, order;  // reference lists: labels
  bool reordered = false;
};

// One object that was added, removed or changed, with its attributes (all of them for an added
// or removed object). The pointers are into the two states given to CompareObjects.
struct sObjectChange {
  enum eKind { kAdded, kRemoved, kChanged } kind;
  const zvshost::Object* object;  // the object after (before, for a removed one)
  const zvshost::Object* old;     // a changed object before (another id: a rebuilt bridge)
  std::string label;
  std::vector<sAttributeChange> attributes;
};

// The objects that differ between two states, removed ones first, then in the order of `after`.
// A bridge that the module built again with the same slot path key counts as the same bridge.
std::vector<sObjectChange> CompareObjects(const std::vector<zvshost::Object>& before,
                                          const std::vector<zvshost::Object>& after,
                                          const zvshost::Schema& schema, sDiffSummary* summary);

// The changes as text, one object per paragraph:
//   + chassis 1 {GUID}            an added object with its attributes
//   - bridge 1E,null {GUID}       a removed object
//   ~ chassis 1 {GUID}            a changed object (a bridge that the module built again under
//                                 a new identifier counts as the same bridge), one line per changed
//                                 attribute:
//       model: "" -> "Rack 18"
//       trigger buses: + trigger bus 1, - trigger bus 3
// `brief`: only the object lines.
std::string DiffText(const std::vector<zvshost::Object>& before,
                     const std::vector<zvshost::Object>& after, const zvshost::Schema& schema,
                     bool brief, sDiffSummary* summary);
std::string SummaryText(const sDiffSummary& s);

// A line diff of two texts: "-" and "+" lines with two lines of context, "@@ line N" before each
// run of changes. Empty when the texts are equal.
std::string TextDiff(const std::string& before, const std::string& after);

}  // namespace pxiconf
