/*
 * Checks the JSON error payload: how it grows, how members are added and read back, and how it
 * converts to and from an sStatus. PayloadSetError starts an empty object and returns an insertion
 * point; each add takes such a point and returns the next, so calls are chained. An empty point
 * marks a failure and passes through later adds without effect. Negative codes are errors and
 * stay, while a positive code is a warning that a later error replaces.
 */
#include "support/error_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

// Capacity doubles from 512 until it covers the request, so 513 gives 1024 and 65537 gives 131072.
// Growing a payload without text also gives it the empty object "{}".
TEST(PayloadGrow, PowersOfTwoFrom512) {
  struct {
    uint32_t request, capacity;
  } cases[] = {{1, 512}, {512, 512}, {513, 1024}, {4000, 4096}, {65537, 131072}};
  for (const auto& c : cases) {
    sErrorPayload p;
    ASSERT_TRUE(PayloadGrow(p, c.request));
    EXPECT_EQ(c.capacity, p.capacity) << c.request;
    EXPECT_EQ("{}", p.text);
  }
}

// 2147483648 is 2 to the power 31; the refusal must leave text and capacity as they were. Zero is
// no ordinary size: it releases the text, so that not even "{}" remains.
TEST(PayloadGrow, KeepsTextRefusesHugeAndReleasesWithZero) {
  sErrorPayload p;
  PayloadAddInt(PayloadSetError(p, -1), "a", 1, p);
  ASSERT_TRUE(PayloadGrow(p, 600));
  EXPECT_EQ(1024u, p.capacity);
  EXPECT_EQ("{\"a\":1}", p.text);
  EXPECT_FALSE(PayloadGrow(p, 2147483648u));
  EXPECT_EQ(1024u, p.capacity);
  EXPECT_EQ("{\"a\":1}", p.text);
  ASSERT_TRUE(PayloadGrow(p, 0));
  EXPECT_EQ(0u, p.capacity);
  EXPECT_EQ("", p.text);
  EXPECT_FALSE(PayloadHasText(p));
}

TEST(PayloadSetError, StartsAnEmptyObject) {
  sErrorPayload p;
  const tPayloadInsertion at = PayloadSetError(p, -52005);
  ASSERT_TRUE(at);
  // Position 1 lies between the two braces, where the first member goes.
  EXPECT_EQ(1u, *at);
  EXPECT_EQ(-52005, p.code);
  EXPECT_EQ("{}", p.text);
  EXPECT_EQ(512u, p.capacity);
}

// The refused second error returns no insertion point, so members meant for it cannot end up in
// the first error's text.
TEST(PayloadSetError, ErrorStaysWarningIsReplaced) {
  sErrorPayload p;
  PayloadAddText(PayloadSetError(p, -1), "k", "v", p);
  EXPECT_FALSE(PayloadSetError(p, -2));
  EXPECT_EQ(-1, p.code);
  EXPECT_EQ("{\"k\":\"v\"}", p.text);

  sErrorPayload w;
  PayloadAddText(PayloadSetError(w, 52011), "k", "v", w);
  ASSERT_TRUE(PayloadSetError(w, -52005));
  EXPECT_EQ(-52005, w.code);
  EXPECT_EQ("{}", w.text);
}

TEST(PayloadAdd, MembersAndNestedObjectsInOrder) {
  sErrorPayload p;
  tPayloadInsertion at = PayloadSetError(p, -3);
  at = PayloadAddText(at, "name", "value", p);
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  at = PayloadAddInt(at, "neg", -2147483647 - 1, p);
  at = PayloadAddUnsigned(at, "big", 4294967295u, p);
  // The returned point lies inside the new object. PayloadAfterObject moves it past that object's
  // closing brace, which makes "x" a neighbour of "empty" and "after" a neighbour of "obj".
  // Leaving out that step would nest the next member one level too deep.
  tPayloadInsertion inner = PayloadAddObject(at, "obj", p);
  tPayloadInsertion empty = PayloadAddObject(inner, "empty", p);
  inner = PayloadAddInt(PayloadAfterObject(empty), "x", 1, p);
  at = PayloadAddText(PayloadAfterObject(inner), "after", "", p);
  ASSERT_TRUE(at);
  EXPECT_EQ(
      "{\"name\":\"value\",\"neg\":-2147483648,\"big\":4294967295,"
      "\"obj\":{\"empty\":{},\"x\":1},\"after\":\"\"}",
      p.text);
  // The last point stands just before the outer closing brace, ready for another member.
  EXPECT_EQ(p.text.size() - 1, *at);
}

TEST(PayloadAdd, EscapesTextsAndKeys) {
  struct {
    std::string value, json;
  } cases[] = {
      {"a\tb\x01", R"("a\tb\u0001")"},
      {"\b\n\f\r", R"("\b\n\f\r")"},
      {"say \"hi\" \\ /", R"("say \"hi\" \\ /")"},
      {std::string("\x00\x1f\x7f", 3), R"("\u0000\u001f\u007f")"},
      {"caf\xc3\xa9 \x80\xff", "\"caf\xc3\xa9 \x80\xff\""},
  };
  for (const auto& c : cases) {
    sErrorPayload p;
    ASSERT_TRUE(PayloadAddText(PayloadSetError(p, -1), "k", c.value, p));
    EXPECT_EQ("{\"k\":" + c.json + "}", p.text);
  }
  sErrorPayload p;
  ASSERT_TRUE(PayloadAddInt(PayloadSetError(p, -1), "a\"b\t", 5, p));
  EXPECT_EQ(R"({"a\"b\t":5})", p.text);
}

// A member larger than twice the capacity still fits: the payload grows until it does.
TEST(PayloadAdd, GrowsUntilALargeMemberFits) {
  sErrorPayload p;
  tPayloadInsertion at = PayloadSetError(p, -1);
  const std::string big(3000, 'x');
  at = PayloadAddText(at, "big", big, p);
  ASSERT_TRUE(at);
  EXPECT_EQ("{\"big\":\"" + big + "\"}", p.text);
  EXPECT_EQ(4096u, p.capacity);
  EXPECT_LT(p.text.size(), p.capacity);
}

// Stands in for the payload's grow function to act out a lack of memory.
bool RefuseToGrow(sErrorPayload&, uint32_t) {
  return false;
}

TEST(PayloadAdd, FailedGrowthGivesNoneAndLaterAddsDoNothing) {
  sErrorPayload p;
  tPayloadInsertion at = PayloadSetError(p, -1);
  // Set after PayloadSetError, which needs growth itself to get the first 512 bytes. The small
  // member then fits without growing, and the 600 characters do not.
  p.grow = RefuseToGrow;
  at = PayloadAddText(at, "small", "fits", p);
  ASSERT_TRUE(at);
  const std::string before = p.text;
  at = PayloadAddText(at, "big", std::string(600, 'x'), p);
  EXPECT_FALSE(at);
  at = PayloadAddInt(at, "n", 1, p);
  EXPECT_FALSE(PayloadAddObject(at, "o", p));
  EXPECT_EQ(before, p.text);
  EXPECT_EQ(-1, p.code);
}

// In "{}" point 0 lies before the opening brace and point 2 after the closing one; a member at
// either place would break the JSON. Point 1 is refused as well when the payload has no text yet.
TEST(PayloadAdd, ForeignInsertionPointIsRefused) {
  sErrorPayload p;
  PayloadSetError(p, -1);
  EXPECT_FALSE(PayloadAddInt(tPayloadInsertion(0), "n", 1, p));
  EXPECT_FALSE(PayloadAddInt(tPayloadInsertion(2), "n", 1, p));
  sErrorPayload none;
  EXPECT_FALSE(PayloadAddInt(tPayloadInsertion(1), "n", 1, none));
  EXPECT_EQ("{}", p.text);
}

// Numbers are cut toward zero, so 12.9 gives 12. 4294967295 wraps to -1, which a cast to unsigned
// turns back, while 1e30 is held at 2147483647. Objects and arrays come back as their raw text,
// and a brace inside a string does not end them. Of the two "s" members at the top level the first
// wins, and an escaped key matches its decoded form.
TEST(PayloadFindMember, Values) {
  const std::string text =
      R"( { "s" : "a\"b\\c\/d\b\f\n\r\t\u0001\u00e9\u20ac\ud83d\ude00" ,)"
      R"("n":-42,"u":4294967295,"f":12.9,"e":-1.5e2,"huge":1e30,)"
      R"("o":{"s":"inner","deep":{"x":[1,"}"]}},"a":[1,2,{"q":1}],"t":true,"z":null,)"
      R"("k\u0041y":"escaped key","s":"second"})";
  struct {
    const char* key;
    sPayloadValue::eKind kind;
    std::string text;
    int32_t number;
  } cases[] = {
      {"s", sPayloadValue::kText, "a\"b\\c/d\b\f\n\r\t\x01\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 0},
      {"n", sPayloadValue::kNumber, "", -42},
      {"u", sPayloadValue::kNumber, "", -1},
      {"f", sPayloadValue::kNumber, "", 12},
      {"e", sPayloadValue::kNumber, "", -150},
      {"huge", sPayloadValue::kNumber, "", 2147483647},
      {"o", sPayloadValue::kObject, R"({"s":"inner","deep":{"x":[1,"}"]}})", 0},
      {"a", sPayloadValue::kOther, R"([1,2,{"q":1}])", 0},
      {"t", sPayloadValue::kOther, "true", 0},
      {"z", sPayloadValue::kOther, "null", 0},
      {"kAy", sPayloadValue::kText, "escaped key", 0},
  };
  for (const auto& c : cases) {
    const auto v = PayloadFindMember(text, c.key);
    ASSERT_TRUE(v) << c.key;
    EXPECT_EQ(c.kind, v->kind) << c.key;
    EXPECT_EQ(c.text, v->text) << c.key;
    EXPECT_EQ(c.number, v->number) << c.key;
  }
  EXPECT_FALSE(PayloadFindMember(text, "deep"));  // only the top-level object counts
  EXPECT_FALSE(PayloadFindMember(text, "x"));
  EXPECT_FALSE(PayloadFindMember(text, "missing"));
}

// The member is not found when its value is cut short or badly formed, when its key has no quotes,
// or when the comma before it is missing.
TEST(PayloadFindMember, MalformedTextsGiveNone) {
  const char* texts[] = {"",
                         "[]",
                         "{",
                         "{\"k\"",
                         "{\"k\":",
                         "{\"k\":\"v",
                         "{\"k\":tru}",
                         "{\"k\":\"\\q\"}",
                         "{\"k\":\"\\u12\"}",
                         "{\"k\":-}",
                         "{k:1}",
                         "{\"a\":{\"b\":1}",
                         "{\"a\":1 \"k\":2}"};
  for (const char* t : texts)
    EXPECT_FALSE(PayloadFindMember(t, "k")) << t;
  // Members before a malformed part are still found.
  EXPECT_TRUE(PayloadFindMember("{\"k\":1,\"x\":", "k"));
}

// The odd text serves as key and value, so escaping and decoding must agree on both sides.
// 3000000000 is above the signed maximum and is held as a negative number until the cast restores
// it.
TEST(PayloadFindMember, ReadsBackWhatTheAddsWrote) {
  const std::string odd = std::string("tab\tctl\x01\x7fquote\"back\\ \xe9");
  sErrorPayload p;
  tPayloadInsertion at = PayloadSetError(p, -1);
  at = PayloadAddText(at, odd, odd, p);
  at = PayloadAddUnsigned(at, "line", 3000000000u, p);
  ASSERT_TRUE(at);
  const auto text = PayloadFindMember(p.text, odd);
  ASSERT_TRUE(text);
  EXPECT_EQ(odd, text->text);
  const auto line = PayloadFindMember(p.text, "line");
  ASSERT_TRUE(line);
  EXPECT_EQ(3000000000u, static_cast<uint32_t>(line->number));
}

TEST(PayloadFromStatus, StatusWithPlaceGivesFileLineComponent) {
  sStatus s = Fresh();
  SetStatus(s, -52005, "koPXIe", "dynlib.cpp", 88);
  sErrorPayload p;
  ASSERT_TRUE(PayloadFromStatus(s, p));
  EXPECT_EQ(-52005, p.code);
  EXPECT_EQ(R"({"file":"dynlib.cpp","line":88,"component":"koPXIe"})", p.text);
}

// The empty component is left out of the text instead of being written as "".
TEST(PayloadFromStatus, ReplacesTextOfAWarning) {
  sErrorPayload p;
  PayloadAddText(PayloadSetError(p, 52011), "old", "member", p);
  sStatus s = Fresh();
  SetStatus(s, -7, "", "unit.cpp", 1);
  ASSERT_TRUE(PayloadFromStatus(s, p));
  EXPECT_EQ(-7, p.code);
  EXPECT_EQ(R"({"file":"unit.cpp","line":1})", p.text);
}

// True here means that nothing went wrong, not that something was written: a successful status and
// an already failed payload both leave the payload unchanged.
TEST(PayloadFromStatus, KeepsAnEarlierErrorAndIgnoresSuccess) {
  sErrorPayload p;
  PayloadAddText(PayloadSetError(p, -1), "old", "member", p);
  const std::string before = p.text;
  sStatus s = Fresh();
  EXPECT_TRUE(PayloadFromStatus(s, p));
  SetStatus(s, -7, "c", "f", 1);
  EXPECT_TRUE(PayloadFromStatus(s, p));
  EXPECT_EQ(-1, p.code);
  EXPECT_EQ(before, p.text);
}

TEST(PayloadFromStatus, ShortStatusGivesCodeOnly) {
  sStatus s = Fresh();
  SetStatus(s, -7, "c", "f", 1);
  // The size field says how much of the status is valid. With 8 the place is not read although
  // SetStatus has filled it, and the code alone is taken.
  s.size = 8;
  sErrorPayload p;
  ASSERT_TRUE(PayloadFromStatus(s, p));
  EXPECT_EQ(-7, p.code);
  EXPECT_FALSE(PayloadHasText(p));
}

// The code is set even when there is no room for the text, so the payload still counts as failed.
TEST(PayloadFromStatus, FailedGrowthIsFailure) {
  sStatus s = Fresh();
  SetStatus(s, -7, "c", "f", 1);
  sErrorPayload p;
  p.grow = RefuseToGrow;
  EXPECT_FALSE(PayloadFromStatus(s, p));
  EXPECT_EQ(-7, p.code);
}

// Texts that are too long lose their beginning: the 12 letters keep the last 9, and the
// 120-character file name keeps the last 100, where the file's own name stands in a long path.
TEST(StatusFromPayload, TakesCodeAndPlaceWithLastCharacters) {
  sErrorPayload p;
  tPayloadInsertion at = PayloadSetError(p, -52005);
  at = PayloadAddText(at, "component", "ABCDEFGHIJKL", p);
  at = PayloadAddText(at, "file", std::string(20, 'a') + std::string(100, 'z'), p);
  at = PayloadAddUnsigned(at, "line", 4000000000u, p);
  ASSERT_TRUE(at);
  sStatus s = Fresh();
  StatusFromPayload(p, s);
  EXPECT_EQ(-52005, s.code);
  EXPECT_EQ("DEFGHIJKL", std::string(StatusComponent(s)));
  EXPECT_EQ(std::string(100, 'z'), std::string(StatusFile(s)));
  EXPECT_EQ(4000000000u, s.line);
}

TEST(StatusFromPayload, MissingMembersGiveEmptyPlace) {
  sErrorPayload p;
  PayloadAddInt(PayloadSetError(p, -3), "component", 5, p);  // not a text
  sStatus s = Fresh();
  StatusFromPayload(p, s);
  EXPECT_EQ(-3, s.code);
  EXPECT_EQ("", std::string(StatusComponent(s)));
  EXPECT_EQ("", std::string(StatusFile(s)));
  EXPECT_EQ(0u, s.line);

  sErrorPayload bare;
  bare.code = -4;
  sStatus t = Fresh();
  StatusFromPayload(bare, t);
  EXPECT_EQ(-4, t.code);
}

// The status keeps its first error, just as a payload does.
TEST(StatusFromPayload, NothingForSuccessOrAStatusWithError) {
  sErrorPayload ok;
  sStatus s = Fresh();
  StatusFromPayload(ok, s);
  EXPECT_EQ(0, s.code);

  sErrorPayload p;
  PayloadSetError(p, -2);
  SetStatus(s, -1, "first", "first.cpp", 1);
  StatusFromPayload(p, s);
  EXPECT_EQ(-1, s.code);
  EXPECT_EQ("first", std::string(StatusComponent(s)));
}

TEST(StatusFromPayload, RoundTripThroughPayload) {
  sStatus s = Fresh();
  SetStatus(s, -313041, "koPXIe", "cfgapi_wrapper.cpp", 312);
  sErrorPayload p;
  ASSERT_TRUE(PayloadFromStatus(s, p));
  sStatus back = Fresh();
  StatusFromPayload(p, back);
  // Compares every byte of the two statuses, including those behind the end of the short texts, so
  // unused bytes must match too. Both texts are short enough to pass through without being cut.
  EXPECT_EQ(0, std::memcmp(&s, &back, sizeof s));
}

}  // namespace
