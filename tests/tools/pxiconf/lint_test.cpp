// lint on files with one planted fault each: misspelt keys, entries that are not numbers, the
// caret under the spot, and the same findings as JSON.
#include <cstring>

#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;

// Replaces the first `what` after `after` in the root's file `file` by `with`.
void Plant(const std::string& root, const std::string& file, const std::string& what,
           const std::string& with, const std::string& after = std::string()) {
  std::string path = root + "/" + file;
  std::string text = ReadAll(path);
  size_t at = text.find(what, text.find(after));
  ASSERT_NE(at, std::string::npos) << what << " in " << file;
  text.replace(at, what.size(), with);
  std::ofstream(path, std::ios::binary) << text;
}

// The finding for `file:line:` with its message line, the file's line and the caret line.
struct sShown {
  std::string head, text, caret;
};
bool FindShown(const std::string& out, const std::string& prefix, sShown* shown) {
  size_t at = out.find(prefix);
  if (at == std::string::npos)
    return false;
  std::istringstream in(out.substr(at));
  std::getline(in, shown->head);
  std::getline(in, shown->text);
  std::getline(in, shown->caret);
  return true;
}

const char kPxisys[] = "c/Windows/pxisys.ini";
const char kPxiesys[] = "c/Windows/pxiesys.ini";
const char kDescription[] =
    "c/Program Files/Orvane/PXI/Hardware Descriptions/Chassis/Tern TS-1080.ini";

TEST_F(PxiconfTest, LintNamesMisspeltKeysAndEntriesThatAreNoNumbers) {
  struct sCase {
    const char* file;
    const char* what;
    const char* with;
    int line;
    const char* message;     // in the finding's first line
    const char* caretUnder;  // the text that the caret points at
  };
  const sCase cases[] = {
      {kPxisys, "TriggerBusList = 1", "TrigerBusList = 1", 9,
       "warning: unknown key TrigerBusList in [Chassis1]: the module does not read it; did you "
       "mean TriggerBusList? [Chassis1] has Model, Vendor, SlotList, PCIBusSegmentList, "
       "TriggerBusList",
       "TrigerBusList"},
      // Too far from every key for a guess: only the keys of the section.
      {kPxisys, "TriggerBusList = 1", "Colour = 1", 9,
       "warning: unknown key Colour in [Chassis1]: the module does not read it; [Chassis1] has",
       "Colour"},
      {kPxisys, "SlotList = 1,2,3,4,5,6,7,8", "SlotList = 1,2,3,x4,5,6,7,8", 7,
       "warning: SlotList stops after 3 of 8 entries (\"x4\" is not a number): the module reads "
       "\"1,2,3\"",
       "x4"},
      {kPxiesys, "SerialNumber", "SerialNumbr", 0,
       "did you mean SerialNumber? [Chassis2] has Vendor, Model, SerialNumber", "SerialNumbr"},
      {kDescription, "TriggerBusList", "TrigerBusList", 0,
       "did you mean TriggerBusList? [Chassis] has Vendor, Model, TriggerBusList", "TrigerBusList"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.with);
    std::string root = dir_ + "/case";
    fs::remove_all(root);
    fs::copy(PXICONF_TEST_SAMPLES "/mixed", root, fs::copy_options::recursive);
    Plant(root, c.file, c.what, c.with);
    Result r = Run({"--root", root, "lint"});
    std::string prefix = std::string(c.file) + ":" + (c.line ? std::to_string(c.line) + ":" : "");
    size_t at = r.out.find(c.message);
    ASSERT_NE(at, std::string::npos) << r.out;
    size_t head = r.out.rfind('\n', at);
    head = head == std::string::npos ? 0 : head + 1;
    sShown shown;
    ASSERT_TRUE(FindShown(r.out.substr(head), prefix, &shown)) << r.out;
    size_t caret = shown.caret.find('^');
    ASSERT_NE(caret, std::string::npos) << r.out;
    EXPECT_EQ(shown.caret.substr(0, caret), std::string(caret, ' ')) << r.out;
    EXPECT_EQ(shown.text.compare(caret, std::strlen(c.caretUnder), c.caretUnder), 0)
        << shown.text << "\n"
        << shown.caret;
  }
}

// A trigger bus's slot list is kept as text: an entry that is no number stops nothing, so only
// lint can tell.
TEST_F(PxiconfTest, LintFindsANonNumberInATextSlotList) {
  std::string root = dir_ + "/mixed";
  fs::copy(PXICONF_TEST_SAMPLES "/mixed", root, fs::copy_options::recursive);
  Plant(root, kPxisys, "SlotList = 1,2,3,4,5,6,7,8", "SlotList = 1,2,3,x4,5",
        "[Chassis1TriggerBus1]");
  Result r = Run({"--root", root, "lint"});
  EXPECT_TRUE(Contains(r.out,
                       ":15: warning: \"x4\" is not a number in the SlotList of trigger bus 1 of "
                       "chassis 1: the module keeps the text as it stands\n"
                       "SlotList = 1,2,3,x4,5\n"
                       "                 ^\n"))
      << r.out;
}

// lint --json: the schema holds on every sample, and the findings are those of the text.
TEST_F(PxiconfTest, LintJsonFollowsItsSchemaAndTheTextReport) {
  jsoncheck::Value schema;
  std::string error;
  ASSERT_TRUE(jsoncheck::Reader(ReadAll(PXICONF_TEST_LINT_SCHEMA)).Read(&schema, &error)) << error;
  for (const std::string& sample : Samples()) {
    SCOPED_TRACE(sample);
    std::string root = Init(sample);
    Result text = Run({"--root", root, "lint"});
    Result json = Run({"--root", root, "lint", "--json"});
    EXPECT_EQ(json.exit, text.exit);
    jsoncheck::Value doc;
    ASSERT_TRUE(jsoncheck::Reader(json.out).Read(&doc, &error)) << error << "\n" << json.out;
    std::vector<std::string> problems = jsoncheck::Checker(schema).Check(doc);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    const jsoncheck::Value* findings = doc.Get("findings");
    ASSERT_NE(findings, nullptr);
    // Every finding of the text report, in its order, as file:line: severity: message[; hint].
    std::string rebuilt;
    for (const jsoncheck::Value& f : findings->items) {
      const jsoncheck::Value* line = f.Get("line");
      rebuilt += f.Get("file")->text + ":" +
                 (line->kind == jsoncheck::Value::kNumber
                      ? std::to_string(static_cast<int>(line->number)) + ":"
                      : std::string()) +
                 " " + f.Get("severity")->text + ": " + f.Get("message")->text +
                 (f.Get("hint")->kind == jsoncheck::Value::kString ? "; " + f.Get("hint")->text
                                                                   : std::string()) +
                 "\n";
      if (line->kind == jsoncheck::Value::kNumber) {
        rebuilt += f.Get("text")->text + "\n";
        rebuilt += std::string(static_cast<size_t>(f.Get("column")->number) - 1, ' ') + "^\n";
      }
    }
    std::string body = text.out.substr(0, text.out.rfind("lint: "));
    EXPECT_EQ(rebuilt, body);
  }
}

}  // namespace
