// The stand-ins' profile reader: names without letter case, later keys replacing earlier ones in
// their place, numbered sections found by number, and the current profile read again once the
// file changed.
#include <gtest/gtest.h>

#include "common/profile.h"
#include "pxistack_fixture.h"

namespace {

using kopxistack::Profile;

bool Hex(const std::string& text, uint64_t* number) {
  if (text.empty())
    return false;
  *number = std::strtoull(text.c_str(), nullptr, 16);
  // strtoull stops at the first character it cannot read and would give 0 for "zz", so the whole
  // text is checked. The number is already written by then and counts only when the result is
  // true.
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

TEST(StandInProfile, NamesIgnoreCaseAndLaterKeysReplaceInPlace) {
  Profile p = Profile::Parse(
      "[Pci]\nRootBus = 1\nOther = x\n[pci]\nROOTBUS = 2\n; comment\n[Service]\nName = \" a \"\n");
  // [pci] continues [Pci], which leaves two sections.
  ASSERT_EQ(p.sections().size(), 2u);
  ASSERT_NE(p.Find("PCI"), nullptr);
  // The key keeps its first spelling and its place before Other; only the value is the later one.
  EXPECT_EQ(p.Find("PCI")->keys,
            (std::vector<std::pair<std::string, std::string>>{{"RootBus", "2"}, {"Other", "x"}}));
  EXPECT_EQ(p.Number("pci", "rootbus", -1), 2);
  // The quotes are dropped, but the spaces inside them stay.
  EXPECT_EQ(p.Text("SERVICE", "name", "-"), " a ");
  EXPECT_EQ(p.Get("Service", "Missing"), nullptr);
  EXPECT_EQ(p.Get("Missing", "Name"), nullptr);

  p.Set("service", "NAME", "b");
  p.Set("service", "Added", "c");
  p.Set("New", "Key", "d");
  EXPECT_EQ(p.Find("Service")->keys,
            (std::vector<std::pair<std::string, std::string>>{{"Name", "b"}, {"Added", "c"}}));
  EXPECT_EQ(p.Text("new", "key", "-"), "d");
  EXPECT_EQ(p.sections().back().name, "New");
}

TEST(StandInProfile, NumberedSectionsAreFoundByNumber) {
  Profile p = Profile::Parse(
      "[Pci Bus 1A]\nx = 1\n[pci bus 01a]\nx = 2\n[Pci Bus zz]\n[Pci Busy 5]\n[Pci Bus 5]\n");
  struct Case {
    uint64_t number;
    const char* section;  // null: none
  };
  // "1A" and "01a" are both 26, and the section that comes first is found. "Pci Busy 5" does not
  // begin with the prefix, so 5 leads to "Pci Bus 5".
  for (const Case& c : {Case{0x1A, "Pci Bus 1A"}, Case{5, "Pci Bus 5"}, Case{6, nullptr}}) {
    const Profile::Section* s = p.FindNumbered("Pci Bus ", c.number, Hex);
    if (c.section == nullptr) {
      EXPECT_EQ(s, nullptr) << c.number;
    } else {
      ASSERT_NE(s, nullptr) << c.number;
      EXPECT_EQ(s->name, c.section);
    }
  }
  // A section added after a lookup is found by the next one.
  p.Set("Pci Bus 6", "x", "3");
  // The loop above found nothing for 6, so a remembered miss would show here.
  ASSERT_NE(p.FindNumbered("pci bus ", 6, Hex), nullptr);
  EXPECT_EQ(p.FindNumbered("pci bus ", 6, Hex)->name, "Pci Bus 6");
}

class StandInCurrentProfile : public PxiStackTest {};

TEST_F(StandInCurrentProfile, IsReadAgainOnceTheFileChanged) {
  UseProfile("[Service]\nSession = 1\n");
  EXPECT_EQ(Profile::Current().Number("Service", "Session", -1), 1);
  EXPECT_EQ(Profile::Current().Number("Service", "Session", -1), 1);
  UseProfile("[Service]\nSession = 2\n");  // the same size
  EXPECT_EQ(Profile::Current().Number("Service", "Session", -1), 2);
  // Without the file the current profile is empty, not the one read last.
  kopxistack::RemoveProfile();
  EXPECT_EQ(Profile::Current().sections().size(), 0u);
}

}  // namespace
