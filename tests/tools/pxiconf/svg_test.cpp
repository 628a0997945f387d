// pxiconf show --svg: which pictures it writes and what they say. How they are laid out is
// measured in a browser (svg_layout_test.py).
#include <map>
#include <set>

#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;
namespace fs = std::filesystem;

// Adds to the shared fixture the round trip that these tests need: run show --svg on a root, read
// back what it wrote, and check either the set of file names or the text of one picture.
class SvgTest : public PxiconfTest {
 protected:
  // The pictures of the system root, by file name.
  std::map<std::string, std::string> Pictures(const std::string& root, const std::string& folder) {
    // Give each call in a test its own folder name. Every entry found in the folder is returned,
    // so a picture still lying there from an earlier call would be counted as one of the new run.
    std::string dir = dir_ + "/" + folder;
    Ok(root, {"show", "--svg", dir});
    std::map<std::string, std::string> pictures;
    for (const auto& e : fs::directory_iterator(dir))
      pictures[e.path().filename().string()] = ReadAll(e.path().string());
    return pictures;
  }
  static std::set<std::string> Names(const std::map<std::string, std::string>& pictures) {
    std::set<std::string> names;
    for (const auto& [name, text] : pictures)
      names.insert(name);
    return names;
  }
};

TEST_F(SvgTest, PicturesAreNamedByChassisNumberElseSlotPathKey) {
  // The mixed sample with a controller whose slot path holds characters unsafe in file names.
  std::string samples = dir_ + "/samples";
  // The parent has to exist first, because a recursive fs::copy creates the target folder itself
  // but not the folders above it.
  fs::create_directories(samples);
  fs::copy(std::string(PXICONF_TEST_SAMPLES) + "/mixed", samples + "/odd",
           fs::copy_options::recursive);
  std::string profile = samples + "/odd/c/ko-rt/pxistack/hardware.ini";
  std::string text = ReadAll(profile);
  // Its key, the one empty one in the file.
  const std::string controller = "261 = \"\"";
  // The assertion below must come before the replacement: with npos as position, replace would
  // throw instead of failing the test with a message.
  size_t at = text.find(controller);
  ASSERT_NE(at, std::string::npos);
  // The slash, space, colon and star each become an underscore in the file name while the dots
  // stay: 1C/../x y:* gives 1C_.._x_y__, followed by ",null". A slash left in the name would lead
  // into another folder.
  text.replace(at, controller.size(), "261 = \"1C/../x y:*\"");
  std::ofstream(profile, std::ios::binary) << text;
  std::string root = dir_ + "/root";
  Result init = Run({"init", root, "--sample", "odd"}, {"PXICONF_SAMPLES=" + samples});
  ASSERT_EQ(init.exit, 0) << init.out << init.err;
  Ok(root, {"refresh"});
  Ok(root, {"refresh"});

  EXPECT_EQ(Names(Pictures(root, "before")),
            (std::set<std::string>{"chassis-1.svg", "chassis-2.svg", "chassis-00,D8,null.svg",
                                   "chassis-1C_.._x_y__,null.svg", "pci-bridges.svg"}));
  Ok(root, {"set", "@00,D8,null", "number", "9"});
  EXPECT_EQ(Names(Pictures(root, "after")),
            (std::set<std::string>{"chassis-1.svg", "chassis-2.svg", "chassis-9.svg",
                                   "chassis-1C_.._x_y__,null.svg", "pci-bridges.svg"}));
}

TEST_F(SvgTest, AChassisWithoutSlotDataSaysSo) {
  std::string root = Init("mixed");
  Ok(root, {"refresh"});
  Ok(root, {"refresh"});
  std::map<std::string, std::string> pictures = Pictures(root, "pictures");
  const struct {
    const char* file;
    const char* note;  // null: no note about slot data
  } cases[] = {
      {"chassis-00,D8,null.svg", "no slot data: pxisys.ini and pxiesys.ini list no slots"},
      {"chassis-null.svg", "no slot data: pxisys.ini and pxiesys.ini list no slots"},
      {"chassis-1.svg", "slot numbers only: pxisys.ini gives no slot types"},
      {"chassis-2.svg", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Indexing the map with a name that was not written adds an empty text, so the assertion below
    // also catches a missing picture.
    const std::string& svg = pictures[c.file];
    ASSERT_FALSE(svg.empty());
    if (c.note) {
      EXPECT_TRUE(Contains(svg, c.note)) << svg;
    } else {
      EXPECT_FALSE(Contains(svg, "no slot data")) << svg;
      EXPECT_FALSE(Contains(svg, "slot numbers only")) << svg;
    }
  }
  // The loop above has already asserted that both pictures exist, so the negative check on chassis
  // 1 cannot pass merely because its file is missing.
  EXPECT_TRUE(Contains(pictures["chassis-00,D8,null.svg"], "unidentified: give it a number"));
  EXPECT_FALSE(Contains(pictures["chassis-1.svg"], "unidentified"));
}

TEST_F(SvgTest, ALongTextIsShortenedAndKeepsItsFullTextAsTitle) {
  std::string root = Init("mixed");
  Ok(root, {"refresh"});
  std::string serial(64, 'W');
  Ok(root, {"set", "@00,D8,null", "serial", serial});
  std::string svg = Pictures(root, "pictures")["chassis-00,D8,null.svg"];
  std::string full = "PXI, serial " + serial + ", entry bridge 00,D8,null";
  // The title element and the shown text must be adjacent, so the position found belongs to the
  // shortened text itself and not to some other title with the same words.
  size_t title = svg.find("<title>" + full + "</title>PXI, serial WWW");
  ASSERT_NE(title, std::string::npos) << svg;
  std::string shown = svg.substr(title, svg.find("</text>", title) - title);
  // The bytes are the UTF-8 ellipsis. It must follow a W, which means that the cut falls inside
  // the serial number.
  EXPECT_TRUE(Contains(shown, "W\xE2\x80\xA6")) << shown;
  // The full text is still present in the title, where </title> follows it. Only a text shown
  // uncut would be followed by </text>.
  EXPECT_FALSE(Contains(shown, full + "</text>")) << shown;
}

TEST_F(SvgTest, TheHostsNoValueReadsNone) {
  // A chassis's bridge gone from the hardware: the expert inserts a bridge without bus numbers.
  std::string root = Init("large");
  Ok(root, {"refresh"});
  Ok(root, {"hw", "remove-bridge", "08,E0,null"});
  Ok(root, {"refresh"});
  std::map<std::string, std::string> pictures = Pictures(root, "pictures");
  // 4294967295, refused below, is the largest unsigned 32-bit number, which is what a missing bus
  // number would look like if it were printed as it is.
  EXPECT_TRUE(Contains(pictures["pci-bridges.svg"], ">bus none-none</text>"));
  for (const auto& [name, svg] : pictures)
    EXPECT_FALSE(Contains(svg, "4294967295")) << name;
}

}  // namespace
