// A generated PCI topology of 64 bridges on five levels, some of them PXI bridges known to the
// configuration API: every run rebuilds the same database, and every bridge carries the values
// that the hardware profile describes.
#include <cstdio>
#include <string>
#include <vector>

#include "bridges/bridge_sync_expert.h"
#include "unit/bridges/bridge_sync_fixture.h"

namespace bridge_test {
namespace {

struct sGenerated {
  int parent = -1;  // index of the bridge in front of it; -1: on the root bus
  int level = 1;
  uint32_t device = 0;
  uint32_t function = 0;
  uint32_t bus = 0;
  uint32_t subordinate = 0;
  std::string key;
  // Known to the configuration API when component != 0.
  uint32_t component = 0;
  std::string name;
  bool listed = false;  // attribute 272 answered
  uint32_t value272 = 0;
  uint32_t value273 = 0;
};

class tGeneratedTopology {
 public:
  // Children per bridge of each level: 4 on the root bus, two behind every bridge of levels 1
  // to 3, and one behind each of the first four bridges of level 4: 4 + 8 + 16 + 32 + 4 = 64.
  tGeneratedTopology() {
    uint32_t nextBus = 1;
    AddChildren(-1, 4, &nextBus);
    MarkPxiBridges();
  }

  const std::vector<sGenerated>& bridges() const { return bridges_; }

  std::string Profile() const {
    std::string out = "[Pci]\nRootBus = 0\n";
    out += Bus(0, -1);
    for (size_t i = 0; i < bridges_.size(); ++i) {
      out += Bus(bridges_[i].bus, static_cast<int>(i));
    }
    std::string list;
    std::string components;
    for (const sGenerated& b : bridges_) {
      if (b.component == 0) {
        continue;
      }
      list += " " + std::to_string(b.component);
      // The component's own slot path and its chassis's, written in the forms that the
      // configuration API may use.
      std::string stripped = b.key.substr(0, b.key.size() - 5);
      const std::string own = b.component % 2 ? b.key : stripped;
      const std::string chassis = b.component % 3 == 0 ? stripped + "," : b.key;
      components += "[Component " + std::to_string(b.component) + "]\n257 = \"" + b.name +
                    "\"\n264 = 0\n261 = \"" + own +
                    "\"\nChassis = " + std::to_string(b.component + 1000) + "\n";
      if (b.listed) {
        components += "272 = " + Hex(b.value272) + "\n273 = " + Hex(b.value273) + "\n";
      }
      components +=
          "[Component " + std::to_string(b.component + 1000) + "]\n261 = \"" + chassis + "\"\n";
    }
    // One more component that is left out (attribute 264), for the host bridge's first child.
    list += " 999";
    components += "[Component 999]\n257 = \"Left out\"\n264 = 1\n261 = \"" + bridges_[0].key +
                  "\"\n272 = 0x55\n273 = 2\nChassis = 1999\n[Component 1999]\n261 = \"" +
                  bridges_[0].key + "\"\n";
    return out + "[Components 8]\nList =" + list + "\n" + components;
  }

  // The tree summary that the synchronization must build, with the configuration API or
  // without it.
  std::string Expected(bool withCfgApi) const {
    std::vector<sBridgeLine> lines;
    sBridgeLine host;
    host.name = "PCI Host Bridge";
    host.key = "null";
    host.bus = "0";
    host.sub = std::to_string(Highest());
    lines.push_back(host);
    for (const sGenerated& b : bridges_) {
      sBridgeLine line;
      line.depth = b.level;
      const bool pxi = withCfgApi && b.component != 0;
      line.name = pxi ? "PXI Bridge (" + b.name + ")" : "PCI Bridge";
      line.key = b.key;
      line.bus = std::to_string(b.bus);
      line.sub = std::to_string(b.subordinate);
      line.flags = pxi ? "0x101" : "0x1";
      uint32_t segment = 0;
      if (pxi && b.listed) {
        segment = b.value272 | 0x10000 | ((b.value273 & 2) != 0 ? 0x20000 : 0);
      }
      line.segment = Hex(segment);
      lines.push_back(line);
    }
    return Join(lines);
  }

 private:
  uint32_t Highest() const {
    uint32_t highest = 0;
    for (const sGenerated& b : bridges_) {
      highest = b.subordinate > highest ? b.subordinate : highest;
    }
    return highest;
  }

  // Children of `parent` in the order the description string lists them (device, then
  // function), each numbered with the next bus before its own children, as PCI enumeration
  // numbers them.
  void AddChildren(int parent, int count, uint32_t* nextBus) {
    const int level = parent < 0 ? 1 : bridges_[parent].level + 1;
    for (int j = 0; j < count; ++j) {
      sGenerated b;
      b.parent = parent;
      b.level = level;
      b.device = 0x1C + static_cast<uint32_t>(j / 2);
      b.function = j % 2 ? 4 : 0;
      b.bus = (*nextBus)++;
      char element[8];
      std::snprintf(element, sizeof element, "%02X,", b.device << 3 | b.function);
      b.key = element + (parent < 0 ? std::string("null") : bridges_[parent].key);
      bridges_.push_back(b);
      const int index = static_cast<int>(bridges_.size()) - 1;
      int children = 0;
      if (level <= 3) {
        children = 2;
      } else if (level == 4 && level4Seen_++ < 4) {
        children = 1;
      }
      AddChildren(index, children, nextBus);
      bridges_[index].subordinate = *nextBus - 1;
    }
  }

  // Every fifth bridge is a PXI bridge; of those, every third has no attribute 272.
  void MarkPxiBridges() {
    uint32_t n = 0;
    for (size_t i = 2; i < bridges_.size(); i += 5, ++n) {
      sGenerated& b = bridges_[i];
      b.component = 200 + static_cast<uint32_t>(i);
      b.name = "Segment " + std::to_string(i);
      b.listed = n % 3 != 2;
      b.value272 = 0x100 + static_cast<uint32_t>(i);
      b.value273 = n % 2 ? 0x3 : 0x1;
    }
  }

  // The section of bus `bus`: a plain device first, then the bridges on it.
  std::string Bus(uint32_t bus, int owner) const {
    char line[96];
    std::snprintf(line, sizeof line, "[Pci Bus %X]\n0.0 = 1093&%04X\n", bus, bus);
    std::string out = line;
    for (const sGenerated& b : bridges_) {
      if (b.parent == owner) {
        std::snprintf(line, sizeof line, "%X.%X = 10B5&8733;1A2B&%04X bus %X\n", b.device,
                      b.function, b.bus, b.bus);
        out += line;
      }
    }
    return out;
  }

  std::vector<sGenerated> bridges_;
  int level4Seen_ = 0;
};

class GeneratedTopology : public tBridgeHostTest {
 protected:
  tGeneratedTopology topology_;
};

TEST_F(GeneratedTopology, HasTheShapeItClaims) {
  ASSERT_EQ(topology_.bridges().size(), 64u);
  std::vector<int> perLevel(6, 0);
  for (const sGenerated& b : topology_.bridges()) {
    ++perLevel.at(b.level);
  }
  EXPECT_EQ(perLevel, (std::vector<int>{0, 4, 8, 16, 32, 4}));
}

TEST_F(GeneratedTopology, EveryRunRebuildsTheSameDatabase) {
  UseProfile(topology_.Profile());
  UseCfgApi();
  Run();
  const std::string first = NormalizedDump();
  EXPECT_EQ(db().size(), 66u);
  EXPECT_EQ(Tree(), topology_.Expected(true));
  ExpectConsistentTree();
  for (int run = 2; run <= 4; ++run) {
    Run();
    EXPECT_EQ(NormalizedDump(), first) << "run " << run;
  }
}

TEST_F(GeneratedTopology, WithoutTheConfigurationApiEveryBridgeIsAPciBridge) {
  UseProfile(topology_.Profile());
  Run();
  EXPECT_EQ(Tree(), topology_.Expected(false));
  ExpectConsistentTree();
  // The configuration API arriving later changes the names at the next run, and only them.
  UseCfgApi();
  Run();
  EXPECT_EQ(Tree(), topology_.Expected(true));
  ExpectConsistentTree();
}

}  // namespace
}  // namespace bridge_test
