#pragma once
// A host database with its PXI system object on a clean test machine whose hardware profile
// drives the PXI library stand-ins, and readable summaries of the bridge tree that the
// synchronization builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bridges/bridge_refresh.h"
#include "bridges/bridge_sync_expert.h"
#include "bridges/system_description.h"
#include "files/cfgapi_wrapper.h"
#include "host/host_schema.h"
#include "kopxistack/testkit.h"
#include "support/test_system.h"
#include "zvshost/host.h"

namespace bridge_test {

inline std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// One bridge as a summary line: display name, slot path key, secondary and subordinate bus,
// flags and segment value; "-" for an attribute that was never written.
struct sBridgeLine {
  std::string name;
  std::string key;
  std::string bus;
  std::string sub = "-";
  std::string flags = "0x1";
  std::string segment = "-";
  int depth = 0;

  std::string Text() const {
    return std::string(2 * depth, ' ') + "\"" + name + "\" " + key + " bus=" + bus + " sub=" + sub +
           " flags=" + flags + " seg=" + segment;
  }
};

// An ASCII text as the host takes it.
inline tWideString Wide(const std::string& ascii) {
  return tWideString(ascii.begin(), ascii.end());
}

inline std::string Join(const std::vector<sBridgeLine>& lines) {
  std::string out;
  for (const sBridgeLine& line : lines) {
    out += line.Text() + "\n";
  }
  return out;
}

// The tree that the synchronization builds from `tree` (a plain walk of the same string)
// without the configuration API: every bridge "PCI Bridge" with flags 1 and segment value 0.
inline std::string ExpectedFromWalk(const tSystemDescriptionTree& tree) {
  const std::vector<sDescribedBridge>& bridges = tree.bridges();
  std::vector<sBridgeLine> lines;
  std::vector<int> depth(bridges.size(), 0);
  // The walk lists a bridge before the bridges behind it, and the bridges behind one bridge
  // before its next sibling: exactly the order of a depth-first summary.
  for (size_t i = 0; i < bridges.size(); ++i) {
    const sDescribedBridge& b = bridges[i];
    sBridgeLine line;
    const bool host = b.parent == sDescribedBridge::kNoParent;
    depth[i] = host ? 0 : depth[b.parent] + 1;
    line.depth = depth[i];
    line.name = host ? "PCI Host Bridge" : "PCI Bridge";
    line.key = b.slotPathKey;
    line.bus = std::to_string(b.secondaryBus);
    if (host) {
      // The host bridge gets its root bus at once and the highest bus behind it at the end.
      line.sub = std::to_string(b.subordinateKnown ? b.subordinateBus : b.secondaryBus);
    } else {
      line.sub = b.subordinateKnown ? std::to_string(b.subordinateBus) : "-";
      line.segment = "0x0";
    }
    lines.push_back(line);
  }
  return Join(lines);
}

class tBridgeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tComPtr<IzvsObject> object = host_.Create(kClassPxiSystem);
    ASSERT_TRUE(object);
    systemId_ = ZvsGetID(object.get());
    ZvsSetI32(object.get(), kAttrMark09, 1);
    ZvsSetI32(object.get(), kAttrMark0E, 1);
    ZvsSetI32(object.get(), kAttrMark11, 1);
    system_ = tZvsPxiSystem(object.get());
    gPxiBridgeSlotPaths.clear();
    UseProfile("");
    host_.faults().ResetCounters();
  }

  void TearDown() override {
    DropCfgApi();
    gPxiBridgeSlotPaths.clear();
    kopxistack::RemoveProfile();
  }

  void UseProfile(const std::string& text) { ASSERT_TRUE(kopxistack::WriteProfile(text)); }
  // A profile whose description string is `description`, verbatim.
  void UseDescription(const std::string& description, const std::string& more = "") {
    UseProfile("[ResourceManager]\nDescriptionString = \"" + description + "\"\n" + more);
  }

  // Creates gCfgApiWrapper from the current profile, as the first refresh does.
  void UseCfgApi() {
    DropCfgApi();
    sStatus status;
    InitStatus(status);
    gCfgApiWrapper = new cCfgApiWrapper(status);
    if (StatusHasError(status)) {
      DropCfgApi();
    }
    ASSERT_EQ(status.code, 0);
  }
  static void DropCfgApi() {
    delete gCfgApiWrapper;
    gCfgApiWrapper = nullptr;
  }

  // One expert, run once, as the refresh does; its exceptions pass.
  void Run(int32_t result = 0) {
    tPciBridgeSynchronizationExpert expert(host_.configuration(), system_);
    expert.Run(result);
    EXPECT_EQ(GetModuleHandleA("kopxirmu.dll"), nullptr) << "the library stays loaded";
  }

  zvshost::Database& db() { return host_.database(); }

  // An attribute as stored; false when it was never written.
  bool Stored(const GUID& id, uint32_t attr, zvshost::Value* value) {
    const zvshost::Object* object = db().Find(id);
    if (object == nullptr) {
      return false;
    }
    auto found = object->attributes.find(attr);
    if (found == object->attributes.end()) {
      return false;
    }
    *value = found->second;
    return true;
  }
  std::string U32Text(const GUID& id, uint32_t attr, bool hex) {
    zvshost::Value v;
    if (!Stored(id, attr, &v)) {
      return "-";
    }
    return hex ? Hex(v.u32) : std::to_string(v.u32);
  }
  std::string I32Text(const GUID& id, uint32_t attr) {
    zvshost::Value v;
    return Stored(id, attr, &v) ? std::to_string(v.i32) : "-";
  }
  std::string Text(const GUID& id, uint32_t attr) {
    zvshost::Value v;
    return Stored(id, attr, &v) ? zvshost::Utf8FromUtf16(v.text) : "-";
  }
  std::vector<GUID> Children(const GUID& id) {
    zvshost::Value v;
    return Stored(id, kAttrChildren, &v) ? v.refs : std::vector<GUID>();
  }

  // The tree below the PXI system object, one summary line per object, depth first.
  std::string Tree() {
    std::vector<sBridgeLine> lines;
    Collect(systemId_, -1, &lines);
    return Join(lines);
  }

  // Every object but the PXI system object is a bridge in the tree below it, reached once,
  // linked both ways with its parent only, committed, and marked 1, 1, 0.
  void ExpectConsistentTree() {
    std::map<std::string, int> seen;
    size_t reached = 0;
    std::vector<std::pair<GUID, GUID>> open;  // (object, parent)
    for (const GUID& child : Children(systemId_)) {
      open.push_back({child, systemId_});
    }
    while (!open.empty()) {
      const auto [id, parent] = open.back();
      open.pop_back();
      ++reached;
      const std::string name = zvshost::GuidText(id);
      ASSERT_EQ(++seen[name], 1) << name << " reached twice";
      const zvshost::Object* object = db().Find(id);
      ASSERT_NE(object, nullptr) << name << " is referenced but gone";
      EXPECT_TRUE(SameGuid(object->classId, kClassBridge)) << name;
      EXPECT_GE(object->commits, 1u) << name << " never committed";
      zvshost::Value parents;
      ASSERT_TRUE(Stored(id, kAttrParents, &parents)) << name;
      ASSERT_EQ(parents.refs.size(), 1u) << name;
      EXPECT_TRUE(SameGuid(parents.refs[0], parent)) << name;
      EXPECT_EQ(I32Text(id, kAttrMark11), "1") << name;
      EXPECT_EQ(I32Text(id, kAttrMark09), "1") << name;
      EXPECT_EQ(I32Text(id, kAttrMark0E), "0") << name;
      for (const GUID& child : Children(id)) {
        open.push_back({child, id});
      }
    }
    EXPECT_EQ(db().size(), reached + 1) << "objects outside the tree:\n" << db().Dump();
  }

  // The whole database with every identifier replaced by its order of first appearance, so
  // that two databases built by the same steps compare equal whatever serials they used.
  std::string NormalizedDump() {
    const std::string dump = db().Dump();
    std::map<std::string, std::string> names;
    std::string out;
    for (size_t at = 0; at < dump.size(); ++at) {
      if (dump[at] != '{' || at + 37 >= dump.size() || dump[at + 37] != '}') {
        out += dump[at];
        continue;
      }
      const std::string guid = dump.substr(at, 38);
      auto found = names.find(guid);
      if (found == names.end()) {
        found = names.emplace(guid, "#" + std::to_string(names.size() + 1)).first;
      }
      out += found->second;
      at += 37;
    }
    return out;
  }

  kopxie_test::TestSystem machine_;
  zvshost::Host host_;
  GUID systemId_{};
  tZvsPxiSystem system_;

 private:
  void Collect(const GUID& id, int depth, std::vector<sBridgeLine>* lines) {
    if (depth >= 0) {
      sBridgeLine line;
      line.depth = depth;
      line.name = Text(id, kAttrBridgeDisplayName);
      line.key = Text(id, kAttrBridgeSlotPathKey);
      line.bus = U32Text(id, kAttrBridgeSecondaryBus, false);
      line.sub = U32Text(id, kAttrBridgeSubordinateBus, false);
      line.flags = U32Text(id, kAttrBridgeFlags, true);
      line.segment = U32Text(id, kAttrBridgeSegmentInfo, true);
      lines->push_back(line);
    }
    if (lines->size() > 4096) {
      return;  // a cycle; ExpectConsistentTree names it
    }
    for (const GUID& child : Children(id)) {
      Collect(child, depth + 1, lines);
    }
  }
};

}  // namespace bridge_test
