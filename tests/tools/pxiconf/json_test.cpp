// The JSON forms of refresh and ident on every sample: each follows its schema, and says what
// the text form says.
#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;

jsoncheck::Value Parse(const std::string& text) {
  jsoncheck::Value v;
  std::string error;
  EXPECT_TRUE(jsoncheck::Reader(text).Read(&v, &error)) << error << "\n" << text;
  return v;
}

void ExpectValid(const jsoncheck::Value& schema, const std::string& text) {
  std::vector<std::string> problems = jsoncheck::Checker(schema).Check(Parse(text));
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\n" << text;
}

int Count(const jsoncheck::Value& doc, const char* member) {
  return static_cast<int>(doc.Get("summary")->Get(member)->number);
}

TEST_F(PxiconfTest, RefreshAndIdentJsonFollowTheirSchemasAndTheText) {
  jsoncheck::Value refreshSchema = Parse(ReadAll(PXICONF_TEST_SCHEMA_DIR "/refresh.schema.json"));
  jsoncheck::Value identSchema = Parse(ReadAll(PXICONF_TEST_SCHEMA_DIR "/ident.schema.json"));
  for (const std::string& sample : Samples()) {
    SCOPED_TRACE(sample);
    // Two roots of the sample, one refreshed with --json and one without, step by step.
    std::string asJson = Init(sample);
    std::string asText = dir_ + "/" + sample + "-text";
    ASSERT_EQ(Run({"init", asText, "--sample", sample}).exit, 0);
    for (int round = 0; round < 2; ++round) {
      std::string json = Ok(asJson, {"refresh", "--json"});
      std::string text = Ok(asText, {"refresh"});
      ExpectValid(refreshSchema, json);
      jsoncheck::Value doc = Parse(json);
      std::string summary = std::to_string(Count(doc, "added")) + " added, " +
                            std::to_string(Count(doc, "removed")) + " removed, " +
                            std::to_string(Count(doc, "changed")) + " changed";
      if (Count(doc, "added") + Count(doc, "removed") + Count(doc, "changed") == 0)
        summary = "no change";
      EXPECT_TRUE(Contains(text, "refresh: " + summary)) << summary << "\n" << text;
      const jsoncheck::Value* objects = doc.Get("objects");
      ASSERT_NE(objects, nullptr);
      size_t listed = 0;
      for (const jsoncheck::Value& o : objects->items) {
        const std::string& change = o.Get("change")->text;
        std::string mark = change == "added" ? "+ " : change == "removed" ? "- " : "~ ";
        // The text names the same object, by its label (identifiers differ between the roots
        // only for bridges, which the module numbers as it builds them).
        EXPECT_TRUE(Contains(text, "\n" + mark + o.Get("label")->text + " {"))
            << mark << o.Get("label")->text;
        ++listed;
      }
      EXPECT_EQ(listed, static_cast<size_t>(Count(doc, "added") + Count(doc, "removed") +
                                            Count(doc, "changed")));
      EXPECT_EQ(doc.Get("pxiident")->Get("changed")->boolean,
                Contains(text, "pxiident.ini changed"));
    }

    Result ident = Run({"--root", asJson, "ident", "--json"});
    if (ident.exit != 0)
      continue;  // a sample whose expert writes no pxiident.ini (faulty)
    ExpectValid(identSchema, ident.out);
    std::string identText = Ok(asJson, {"ident"});
    jsoncheck::Value identDoc = Parse(ident.out);
    for (const jsoncheck::Value& section : identDoc.Get("sections")->items) {
      EXPECT_TRUE(Contains(identText, "\n[" + section.Get("name")->text + "]\n"));
      for (const jsoncheck::Value& key : section.Get("keys")->items)
        EXPECT_TRUE(Contains(
            identText, "\n" + key.Get("key")->text + " = \"" + key.Get("value")->text + "\"\n"))
            << key.Get("key")->text;
    }
  }
}

// Attribute values keep their types: numbers as numbers, the host's "none" as its number,
// texts as texts, reference lists as identifiers.
TEST_F(PxiconfTest, RefreshJsonCarriesTypedValues) {
  std::string root = Init("mixed");
  jsoncheck::Value doc = Parse(Ok(root, {"refresh", "--json"}));
  bool number = false, none = false, text = false, refs = false;
  for (const jsoncheck::Value& o : doc.Get("objects")->items) {
    if (o.Get("label")->text.rfind("chassis ", 0) != 0)
      continue;
    for (const jsoncheck::Value& a : o.Get("attributes")->items) {
      const std::string& name = a.Get("name")->text;
      const jsoncheck::Value* after = a.Get("after");
      EXPECT_EQ(a.Get("before")->kind, jsoncheck::Value::kNull) << name;
      if (name == "number" && after->kind == jsoncheck::Value::kNumber)
        (after->number == 4294967295.0 ? none : number) = true;
      if (name == "model")
        text |= after->kind == jsoncheck::Value::kString;
      if (name == "trigger buses" && !after->items.empty())
        refs |= after->items[0].kind == jsoncheck::Value::kString &&
                after->items[0].text.front() == '{';
    }
  }
  EXPECT_TRUE(number && none && text && refs) << number << none << text << refs;
}

}  // namespace
