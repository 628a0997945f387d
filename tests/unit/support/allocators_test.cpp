/*
 * Checks how the allocation helpers and the growing string report trouble through an sStatus. A
 * call that finds an error in the status does nothing and leaves that first error in place. A
 * request that cannot be met records kStatusErrNoMemory and keeps the contents held before. Fresh
 * and WithError supply the two starting states for these checks.
 */
#include "support/allocators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

sStatus Fresh() {
  sStatus s;
  InitStatus(s);
  return s;
}

// The component "first" lets a test see that a later call has not overwritten the error.
sStatus WithError() {
  sStatus s = Fresh();
  SetStatus(s, -1, "first", "first.cpp", 1);
  return s;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer aborts on impossible sizes instead of failing
#else
constexpr bool kSanitized = false;
#endif

// A request for zero bytes still gives a block, so a null result can be read as failure.
TEST(AllocateWithStatus, GivesBlocksAndNothingAfterAnError) {
  sStatus s = Fresh();
  auto block = AllocateWithStatus(16, s);
  EXPECT_TRUE(block);
  EXPECT_TRUE(cAllocator::Allocate(0, s));
  EXPECT_EQ(0, s.code);

  sStatus e = WithError();
  EXPECT_FALSE(AllocateWithStatus(16, e));
  EXPECT_FALSE(cAllocator::Allocate(16, e));
  EXPECT_EQ(-1, e.code);
  EXPECT_EQ("first", std::string(StatusComponent(e)));
}

// The recorded component and file are those of the allocator's own source, not of the caller.
TEST(AllocateWithStatus, ExhaustionRecordsNoMemory) {
  if (kSanitized)
    GTEST_SKIP() << "impossible sizes abort under the sanitizer";
  sStatus s = Fresh();
  EXPECT_FALSE(AllocateWithStatus(SIZE_MAX - 64, s));
  EXPECT_EQ(kStatusErrNoMemory, s.code);
  EXPECT_EQ("koPXIe", std::string(StatusComponent(s)));
  EXPECT_EQ("allocators.cpp", std::string(StatusFile(s)));

  sStatus t = Fresh();
  EXPECT_FALSE(cAllocator::Allocate(SIZE_MAX - 64, t));
  EXPECT_EQ(kStatusErrNoMemory, t.code);
}

// This needs no sanitizer skip, because the vector refuses the size before asking for memory. The
// five elements survive the refusal.
TEST(ResizeWithStatus, ResizesOrRecordsNoMemory) {
  sStatus s = Fresh();
  std::vector<uint32_t> v;
  EXPECT_TRUE(ResizeWithStatus(v, 5, s));
  EXPECT_EQ(5u, v.size());
  EXPECT_FALSE(ResizeWithStatus(v, SIZE_MAX / 2, s));  // beyond max_size: no allocation tried
  EXPECT_EQ(kStatusErrNoMemory, s.code);
  EXPECT_EQ(5u, v.size());
}

TEST(cStatusString, HoldsLiteralAndAppends) {
  sStatus s = Fresh();
  cStatusString pattern("MR", s);
  pattern.Append("1F", s);
  pattern.Append(":", s);
  EXPECT_EQ(0, s.code);
  EXPECT_STREQ("MR1F:", pattern.data());
  EXPECT_EQ(5u, pattern.length());
}

// Capacity counts characters without the terminator, so 127 characters fit in 127. Growth takes
// the larger of the needed length and one and a half times the old capacity: 127 gives 190, 190
// gives 285, but 191 + 500 = 691 exceeds 427 and is taken exactly.
TEST(cStatusString, GrowsTo127ThenByHalf) {
  sStatus s = Fresh();
  cStatusString str;
  EXPECT_EQ(0u, str.capacity());
  EXPECT_STREQ("", str.data());
  struct {
    size_t append;
    uint32_t length, capacity;
  } steps[] = {{1, 1, 127},   {126, 127, 127}, {1, 128, 190}, {62, 190, 190},
               {1, 191, 285}, {500, 691, 691}, {1, 692, 1036}};
  std::string expected;
  for (const auto& step : steps) {
    // The letter depends on the length so far, so a part copied to the wrong place changes the
    // text.
    const std::string part(step.append, static_cast<char>('a' + expected.size() % 26));
    str.Append(part, s);
    expected += part;
    EXPECT_EQ(step.length, str.length());
    EXPECT_EQ(step.capacity, str.capacity()) << "at length " << step.length;
    EXPECT_EQ(expected, std::string(str.data()));
  }
  EXPECT_EQ(0, s.code);
}

// Unlike the default constructor, which leaves the capacity at 0, appending an empty text already
// takes the first 127 characters.
TEST(cStatusString, EmptyAppendOnFreshStringAllocates) {
  sStatus s = Fresh();
  cStatusString str("", s);
  EXPECT_EQ(127u, str.capacity());
  EXPECT_EQ(0u, str.length());
}

// The source lies in the string's own buffer, and 103 + 103 = 206 characters outgrow 127. The old
// buffer must therefore stay alive until its text has been copied.
TEST(cStatusString, AppendsItsOwnTextWhileGrowing) {
  sStatus s = Fresh();
  cStatusString str(std::string(100, 'x') + "END", s);
  str.Append(str.view(), s);
  EXPECT_EQ(std::string(100, 'x') + "END" + std::string(100, 'x') + "END", str.data());
}

// In 32 bits 5 + 0xFFFFFFFF wraps to 4, which would seem to fit, so the length has to be checked
// before the sum is used.
TEST(cStatusString, LengthOverflowRecordsNoMemoryAndKeepsText) {
  sStatus s = Fresh();
  cStatusString str("abcde", s);
  const char* p = "x";
  str.Append(std::string_view(p, 0xFFFFFFFFu), s);  // never read: refused by its length
  EXPECT_EQ(kStatusErrNoMemory, s.code);
  EXPECT_STREQ("abcde", str.data());
  EXPECT_EQ(5u, str.length());
}

// A string built under an error is still usable: data() gives an empty text, not null.
TEST(cStatusString, ErrorOnEntryDoesNothing) {
  sStatus e = WithError();
  cStatusString str("abc", e);
  EXPECT_EQ(0u, str.length());
  EXPECT_STREQ("", str.data());
  str.Append("x", e);
  EXPECT_STREQ("", str.data());
}

}  // namespace
