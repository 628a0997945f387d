// Reading INI files: lines, sections, keys, quotes, continued keys, byte-order marks and
// malformed input.
#include <string>

#include "unit/files/ini_fixture.h"

namespace ini_test {
namespace {

using namespace std::string_literals;

// Both texts are std::string because several cases hold NUL bytes, which a plain C string would
// end at; those literals carry the s suffix to keep their full length. The name becomes the last
// part of the GoogleTest name, so it must be unique within its table and made of letters, digits
// or underscores.
struct ReadCase {
  const char* name;
  std::string file;
  std::string dump;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Printing the
// name alone keeps raw control bytes and the 5000-bracket case out of the test listing.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class IniRead : public IniFiles, public ::testing::WithParamInterface<ReadCase> {};

// One body serves all four tables. The load is asserted, so a refused file stops here and its dump
// is not compared with contents that were never read.
TEST_P(IniRead, GivesTheContents) {
  ASSERT_EQ(LoadText(GetParam().file), 0);
  EXPECT_EQ(Dump(ini()), GetParam().dump);
}

// CR, LF and NUL each end a line, and the empty lines that this leaves, such as between the CR and
// LF of a pair, add nothing. A repeated name replaces the value but keeps the first place and
// spelling: in SecondHeaderContinuesSection "b=4" under "[sec]" changes B of "[Sec]" from 2 to 4.
// A header without a closing bracket changes no section, so "b=2" after "[B" goes to A.
const ReadCase kLines[] = {
    {"Basic", "[A]\r\nk = v\r\n", "[A]\nk=v\n"},
    {"LastLineWithoutEnd", "[A]\r\nk = v", "[A]\nk=v\n"},
    {"LoneCarriageReturns", "[A]\rk=1\rj=2\r", "[A]\nk=1\nj=2\n"},
    {"LineFeeds", "[A]\nk=1\nj=2", "[A]\nk=1\nj=2\n"},
    {"NulEndsALine", "[A]\0k=1\0\0j=2"s, "[A]\nk=1\nj=2\n"},
    {"MixedLineEnds", "[A]\n\rk=1\r\n\n\rj=2\0\r"s, "[A]\nk=1\nj=2\n"},
    {"AllWhiteSpaceKinds", "\t\v\f [\t A \f]\t\n \vk\f=\t v \v\n", "[A]\nk=v\n"},
    {"Comment", " ; k=v\n[A]\n;x=1\n\t;y=2\nk=v", "[A]\nk=v\n"},
    {"HashIsNoComment", "[A]\n#k = v\n", "[A]\n#k=v\n"},
    {"NoCommentAfterText", "[A]\nk = a ; b # c\n", "[A]\nk=a ; b # c\n"},
    {"FirstEqualsSeparates", "[A]\nk = a = b\n", "[A]\nk=a = b\n"},
    {"KeyKeepsInnerBlanks", "[A]\n  my  key \t =  v  v  \n", "[A]\nmy  key=v  v\n"},
    {"EmptyValueNotStored", "[A]\nk =\nj = \t\nl=1\n", "[A]\nl=1\n"},
    {"NoEqualsIgnored", "[A]\nnothing here\nk=v\n", "[A]\nk=v\n"},
    {"EmptyKeyIgnored", "[A]\n= v\n \t= w\nk=v\n", "[A]\nk=v\n"},
    {"KeyBeforeFirstSectionIgnored", "k=v\n[A]\nj=w\n", "[A]\nj=w\n"},
    {"LaterValueReplaces", "[A]\nKey=1\nx=2\nKEY = 3\n", "[A]\nKey=3\nx=2\n"},
    {"SectionsInFileOrder", "[B]\nk=1\n[A]\nk=2\n", "[B]\nk=1\n[A]\nk=2\n"},
    {"SecondHeaderContinuesSection",
     "[ Sec ]\nA=1\nB=2\n[B]\nx=y\n[sec]\nC=3\nb=4\n[  SEC\t]\nD=5\n",
     "[Sec]\nA=1\nB=4\nC=3\nD=5\n[B]\nx=y\n"},
    {"HeaderBlanksInsideNameKept", "[A B]\nk=1\n[A  B]\nk=2\n", "[A B]\nk=1\n[A  B]\nk=2\n"},
    {"HeaderWithoutBracketIgnored", "[A]\na=1\n[B\nb=2\n", "[A]\na=1\nb=2\n"},
    {"HeaderWithoutBracketAtTop", "[B\nb=2\n[A]\na=1\n", "[A]\na=1\n"},
    {"TextAfterBracketIgnored", "[A] ; x ] y\nk=v\n", "[A]\nk=v\n"},
    {"NameEndsAtFirstBracket", "[a]b]\nk=v\n", "[a]\nk=v\n"},
    {"EmptyHeaderIgnored", "[A]\na=1\n[ \t]\nb=2\n[]\nc=3\n", "[A]\na=1\nb=2\nc=3\n"},
    {"BracketInsideKeyLine", "[A]\nk[1] = [x]\n", "[A]\nk[1]=[x]\n"},
    {"EmptySectionKept", "[A]\n[B]\nk=v\n", "[A]\n[B]\nk=v\n"},
};
// Without the lambda the cases would be numbered. The prefix must differ between the
// instantiations of IniRead, giving names such as Lines/IniRead.GivesTheContents/Basic; SetUp
// turns the slashes into underscores for the folder name.
INSTANTIATE_TEST_SUITE_P(Lines, IniRead, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A pair is removed when two separate quotes stand at the two ends of the trimmed value, and just
// once: ""a"" becomes "a" with its inner quotes. A single quote character cannot be both ends, so
// it stays as the value. An explicit "" is stored as an empty value, unlike the bare "k =" of the
// table above.
const ReadCase kQuotes[] = {
    {"DoubleQuotesRemoved", "[A]\nk = \"a b\"\n", "[A]\nk:\"=a b\n"},
    {"TwoQuotesAreAnEmptyValue", "[A]\nk = \"\"\n", "[A]\nk:\"=\n"},
    {"OneQuoteIsAValue", "[A]\nk = \"\n", "[A]\nk=\"\n"},
    {"OnlyTheOuterPair", "[A]\nk = \"\"a\"\"\n", "[A]\nk:\"=\"a\"\n"},
    {"BlanksInsideQuotesKept", "[A]\nk =  \" a \"  \n", "[A]\nk:\"= a \n"},
    {"UnbalancedKept", "[A]\nk = \"a\" b\nj = a \"b\"\n", "[A]\nk=\"a\" b\nj=a \"b\"\n"},
    {"SingleQuotesAreOrdinary", "[A]\nk = 'a'\n", "[A]\nk='a'\n"},
    {"ReplacementTakesNewQuote", "[A]\nk = \"a\"\nk = b\nj = c\nj = \"d\"\n", "[A]\nk=b\nj:\"=d\n"},
};
INSTANTIATE_TEST_SUITE_P(Quotes, IniRead, ::testing::ValuesIn(kQuotes),
                         [](const auto& info) { return std::string(info.param.name); });

// A key "<base> Line<number>" with number 1 opens a run under its base, and the part keys directly
// after it are appended whatever their base or number: A Line1=a, B Line7=b, C Line0=c gives
// A=abc. Equal keys are merged before joining, so K Line1=a, K Line2=b, K Line1=c first becomes c,
// b and then K=cb. A part with no open run stays an ordinary key, as does a number above
// 2147483647.
const ReadCase kContinued[] = {
    {"LonePartOne", "[A]\nX Line0001 = a\n", "[A]\nX=a\n"},
    {"PartsJoined", "[A]\nV Line0001 = \"ab \"\nV Line0002 = \" cd\"\nnext = 1\n",
     "[A]\nV:\"=ab  cd\nnext=1\n"},
    {"PartTwoBeforePartOne", "[A]\nK Line0002 = b\nK Line0001 = a\nK Line0003 = c\n",
     "[A]\nK Line0002=b\nK=ac\n"},
    {"RunEndsAtOtherKey", "[A]\nK Line1 = a\nother = x\nK Line2 = b\n",
     "[A]\nK=a\nother=x\nK Line2=b\n"},
    {"PartOneStartsNextRun", "[A]\nA Line1=a\nA Line2=b\nB Line1=c\nB Line2=d\n",
     "[A]\nA=ab\nB=cd\n"},
    {"BasesAndNumbersNotChecked", "[A]\nA Line1=a\nB Line7=b\nC Line0=c\n", "[A]\nA=abc\n"},
    {"QuoteOfFirstPart", "[A]\nK Line1=a\nK Line2=\"b\"\n", "[A]\nK=ab\n"},
    {"LeadingZeros", "[A]\nK Line00000000001=a\nK Line000002=b\n", "[A]\nK=ab\n"},
    {"LargestPartNumber", "[A]\nK Line1=a\nK Line2147483647=b\n", "[A]\nK=ab\n"},
    {"NotPartKeys",
     "[A]\nK Line1=a\nK Line=b\nK Line1x=c\nK line2=d\nKLine2=e\nK Line2147483648=f\nK  Line=g\n",
     "[A]\nK=a\nK Line=b\nK Line1x=c\nK line2=d\nKLine2=e\nK Line2147483648=f\nK  Line=g\n"},
    {"FirstMarkerCounts", "[A]\nK Line1 Line1=a\nK Line1=b\n", "[A]\nK Line1 Line1=a\nK=b\n"},
    {"JoinedKeyNotMerged", "[A]\nK=first\nK Line1=second\n", "[A]\nK=first\nK=second\n"},
    {"MergedBeforeJoined", "[A]\nK Line1=a\nK Line2=b\nK Line1=c\n", "[A]\nK=cb\n"},
    {"AcrossRepeatedHeader", "[A]\nK Line1=a\n[B]\nx=1\n[A]\nK Line2=b\n", "[A]\nK=ab\n[B]\nx=1\n"},
    {"EachSectionOnItsOwn", "[A]\nK Line1=a\n[B]\nK Line2=b\n", "[A]\nK=a\n[B]\nK Line2=b\n"},
    {"BlankBeforeMarkerKept", "[A]\nK  Line1=a\n", "[A]\nK =a\n"},
};
INSTANTIATE_TEST_SUITE_P(Continued, IniRead, ::testing::ValuesIn(kContinued),
                         [](const auto& info) { return std::string(info.param.name); });

// Malformed bytes cost lines, not the load. PartialUtf8MarkIsText: the two stray bytes stand
// before "[A]", so that line is no header and "k=v" has no section to go to. NulInsideLines:
// "[A\0]" splits into "[A" and "]", and "j\0=w" into "j" and "=w", which leaves x=y as the one
// usable entry.
const ReadCase kOddBytes[] = {
    {"EmptyFile", "", ""},
    {"OnlyLineEnds", "\r\r\n\n\0\0\r"s, ""},
    {"Utf8ByteOrderMark", "\xEF\xBB\xBF[A]\r\nk=v\r\n", "[A]\nk=v\n"},
    {"OnlyUtf8ByteOrderMark", "\xEF\xBB\xBF", ""},
    {"Utf8MarkLaterIsText", "[A]\n\xEF\xBB\xBFk=v\n", "[A]\n\xEF\xBB\xBFk=v\n"},
    {"PartialUtf8MarkIsText", "\xEF\xBB[A]\nk=v\n[B]\nj=w\n", "[B]\nj=w\n"},
    {"InvalidUtf8KeptAsItIs", "[\xC3\x28]\nk\xFF=\x80\xBF\xFE\n",
     "[\xC3\x28]\nk\xFF=\x80\xBF\xFE\n"},
    {"NulInsideLines", "[A\0]\nk=\0v\n[A]\nj\0=w\nx=y"s, "[A]\nx=y\n"},
    {"Utf16WithoutMark", "[\0A\0]\0\n\0k\0=\0v\0"s, ""},
    {"AllBrackets", std::string(5000, '['), ""},
    {"BracketsAndLineEnds", "[\n[[\r[]\n]\n[=\n", ""},
    {"OneByte", "[", ""},
    {"TwoBytes", "\xFF\xFF", ""},
};
INSTANTIATE_TEST_SUITE_P(OddBytes, IniRead, ::testing::ValuesIn(kOddBytes),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines are assembled across the 2084-byte read chunks: a key line that starts, ends or has its
// CR LF split at every place around the first chunk boundaries reads the same.
TEST_F(IniFiles, LinesAcrossReadChunks) {
  // The comment's CR is at offset padding - 1, its LF at padding, and the key line starts at
  // padding + 1. So padding 2084 puts the first CR LF across the chunk boundary at 2084, and
  // padding 2071 does the same to the line end of "key = value", whose LF is at padding + 13.
  for (size_t pad = 2060; pad < 2100; ++pad) {
    for (size_t chunkBoundaryCount = 1; chunkBoundaryCount <= 2; ++chunkBoundaryCount) {
      // The second round moves the same window on by one chunk, to the boundary at 4168.
      const size_t padding = pad + (chunkBoundaryCount - 1) * 2084;
      // Seven is the length of "[A]", its CR LF and the semicolon, less one byte that shifts the
      // lines after it. The k2 value is longer than a chunk, so it crosses a boundary wherever it
      // starts, and k3 ends with the file instead of a line end.
      const std::string file = "[A]\r\n;" + std::string(padding - 7, 'c') + "\r\nkey = value\r\n" +
                               "k2 = " + std::string(3000, 'v') + "\r\nk3 = w";
      ASSERT_EQ(LoadText(file), 0);
      ASSERT_EQ(Dump(ini()), "[A]\nkey=value\nk2=" + std::string(3000, 'v') + "\nk3=w\n")
          << padding;
    }
  }
}

TEST_F(IniFiles, MegabyteLines) {
  const std::string big(1 << 20, 'x');
  // Each long text is 1048576 bytes. The middle line has no closing bracket and is dropped whole,
  // so j belongs to the section of the line after it, while k stays in [A].
  ASSERT_EQ(LoadText("[A]\nk = " + big + "\n[" + big + "\n[" + big + "]\nj=" + big), 0);
  EXPECT_EQ(Dump(ini()), "[A]\nk=" + big + "\n[" + big + "]\nj=" + big + "\n");
}

TEST_F(IniFiles, ManySectionsAndKeys) {
  std::string file;
  std::string dump;
  for (int s = 0; s < 300; ++s) {
    file += "[Section" + std::to_string(s) + "]\n";
    dump += "[Section" + std::to_string(s) + "]\n";
    for (int k = 0; k < 40; ++k) {
      file += "Key" + std::to_string(k) + " = " + std::to_string(s * 1000 + k) + "\n";
      // The expected text is complete after this first pass: order and spelling come from the
      // first appearance, the value from the second, hence the + 1. Key39 of Section123 is read as
      // 123039 and then replaced by 123040.
      dump += "Key" + std::to_string(k) + "=" + std::to_string(s * 1000 + k + 1) + "\n";
    }
  }
  // the same keys again, in other spellings: every one replaces its first
  for (int s = 299; s >= 0; --s) {
    file += "[ SECTION" + std::to_string(s) + " ]\n";
    for (int k = 39; k >= 0; --k) {
      file += "key" + std::to_string(k) + " = " + std::to_string(s * 1000 + k + 1) + "\n";
    }
  }
  ASSERT_EQ(LoadText(file), 0);
  EXPECT_EQ(Dump(ini()), dump);
  const char* value = nullptr;
  EXPECT_EQ(IniGetValue(ini(), "section123", "KEY39", &value), 1);
  EXPECT_STREQ(value, "123040");
  EXPECT_EQ(IniGetValue(ini(), "section123", "KEY40", &value), 0);
}

TEST_F(IniFiles, LoadReplacesTheWholeContents) {
  ASSERT_EQ(LoadText("[Old]\nk=v\n"), 0);
  ASSERT_EQ(LoadText("[New]\nj=w\n"), 0);
  EXPECT_EQ(Dump(ini()), "[New]\nj=w\n");
  // The lookup is checked as well as the dump, since a remembered section or a stale index could
  // still give the old one.
  EXPECT_EQ(IniFindSection(ini(), "Old"), nullptr);
}

// Loading again into the same object reuses its memory: larger and smaller files in turn.
TEST_F(IniFiles, ReloadsOfDifferentSizes) {
  for (int round = 0; round < 3; ++round) {
    for (int keys : {2000, 3, 500, 0, 4000}) {
      std::string file = "[S]\n";
      std::string dump = keys != 0 ? "[S]\n" : "";
      for (int k = 0; k < keys; ++k) {
        // The round digit tells this round's values from those of the last one, and keeps the
        // value from being empty when k % 700 is 0; an unquoted empty value would not be stored.
        const std::string value = std::to_string(round) + std::string(k % 700, 'v');
        file += "k" + std::to_string(k) + " = " + value + "\n";
        dump += "k" + std::to_string(k) + "=" + value + "\n";
      }
      // For zero keys the file must lose its header too, because an empty section is kept and
      // would show as "[S]" in the dump.
      if (keys == 0) {
        file.clear();
      }
      ASSERT_EQ(LoadText(file), 0);
      ASSERT_EQ(Dump(ini()), dump) << keys;
    }
  }
}

// The marks with NUL bytes need the s suffix. The third begins with the same two bytes as the
// first, and the last is followed by two-byte text. A refused file must leave the loaded contents
// as they were, so the dump is compared after each mark.
TEST_F(IniFiles, ByteOrderMarksOfUtf16AndUtf32Refused) {
  const std::string marks[] = {"\xFF\xFE"s, "\xFE\xFF"s, "\xFF\xFE\0\0"s, "\0\0\xFE\xFF"s,
                               "\xFF\xFE[\0A\0]\0"s};
  ASSERT_EQ(LoadText("[Kept]\nk=v\n"), 0);
  for (const std::string& mark : marks) {
    EXPECT_EQ(LoadText(mark + "[X]\r\nk=v\r\n"), kIniErrByteOrderMark);
    EXPECT_EQ(Dump(ini()), "[Kept]\nk=v\n");
  }
}

// A null path, an empty path, an absent file and an absent folder share one error, distinct from a
// file that exists but cannot be opened. None of them may clear the object.
TEST_F(IniFiles, MissingFiles) {
  ASSERT_EQ(LoadText("[Kept]\nk=v\n"), 0);
  EXPECT_EQ(IniLoad(ini(), nullptr), kIniErrNoFile);
  EXPECT_EQ(IniLoad(ini(), ""), kIniErrNoFile);
  EXPECT_EQ(IniLoad(ini(), Path("absent.ini").c_str()), kIniErrNoFile);
  EXPECT_EQ(IniLoad(ini(), Path("absent\\absent.ini").c_str()), kIniErrNoFile);
  EXPECT_EQ(IniLoadW(ini(), nullptr), kIniErrNoFile);
  EXPECT_EQ(Dump(ini()), "[Kept]\nk=v\n");
}

// The path exists, so the result is the open error and not the one for a missing file.
TEST_F(IniFiles, FolderCannotBeOpened) {
  ASSERT_EQ(LoadText("[Kept]\nk=v\n"), 0);
  ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), nullptr));
  EXPECT_EQ(IniLoad(ini(), Path("sub").c_str()), kIniErrOpenRead);
  EXPECT_EQ(Dump(ini()), "[Kept]\nk=v\n");
}

TEST_F(IniFiles, FileHeldWithoutSharingCannotBeOpened) {
  ASSERT_EQ(LoadText("[Kept]\nk=v\n"), 0);
  const std::string path = Path("held.ini");
  Put(path, "[Other]\nk=v\n");
  // Share mode 0 makes Windows refuse every further open of the file while this handle lives, so
  // the load must run before CloseHandle.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(IniLoad(ini(), path.c_str()), kIniErrOpenRead);
  CloseHandle(held);
  EXPECT_EQ(Dump(ini()), "[Kept]\nk=v\n");
}

// Another program rewriting the file while it is read can do so: the reader shares it.
TEST_F(IniFiles, ReadingSharesTheFile) {
  const std::string path = Path("shared.ini");
  Put(path, "[A]\nk=v\n");
  // This handle has write access, so a later open succeeds only if its own share mode allows
  // writing. The load returning 0 therefore shows that the reader shares the file for writing, not
  // just for reading.
  HANDLE held =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(IniLoad(ini(), path.c_str()), 0);
  CloseHandle(held);
  EXPECT_EQ(Dump(ini()), "[A]\nk=v\n");
}

#ifdef _WIN32
// The literal's character type must be that of WCHAR to join a basic_string<WCHAR>. On Windows L
// gives 16-bit characters; elsewhere wchar_t is often 32 bits wide, so the u prefix is used.
#define WIDE(text) L##text
#else
#define WIDE(text) u##text
#endif

TEST_F(IniFiles, WidePaths) {
  std::basic_string<WCHAR> folder;
  for (char c : folder_) {
    // Going through unsigned char stops sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9.
    folder.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
  }
  const std::basic_string<WCHAR> path = folder + WIDE("\u00e9t\u00e9 \u03a9.ini");
  ASSERT_EQ(IniSetValue(ini(), "A", "k", "v", '"'), 1);
  ASSERT_EQ(IniSaveW(ini(), path.c_str()), 0);
  // A second object makes sure that the contents come from the file and not from the object that
  // saved it.
  IniPtr again(IniCreate());
  ASSERT_EQ(IniLoadW(again.get(), path.c_str()), 0);
  EXPECT_EQ(Dump(again.get()), "[A]\nk:\"=v\n");
  EXPECT_EQ(IniLoadW(again.get(), (folder + WIDE("\u03a9absent.ini")).c_str()), kIniErrNoFile);
  EXPECT_EQ(IniLoadW(again.get(), WIDE("")), kIniErrNoFile);
  EXPECT_EQ(Dump(again.get()), "[A]\nk:\"=v\n");
}

}  // namespace
}  // namespace ini_test
