// Writing INI files: the text form, continued values, round trips, and the safe rewrite
// through an exclusive temporary file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unit/files/ini_fixture.h"

namespace ini_test {
namespace {

using Names = std::vector<std::string>;

void Set(IniFile* ini, const char* section, const char* key, const std::string& value, char quote) {
  ASSERT_EQ(IniSetValue(ini, section, key, value.c_str(), quote), 1);
}

// The lines "<key> Line<n> = <quote><part><quote>" of a value written in parts of `room`.
std::string Parts(const std::string& key, const std::string& value, size_t room, char quote) {
  std::string out;
  size_t n = 1;
  for (size_t at = 0; at < value.size(); at += room, ++n) {
    char number[32];
    std::snprintf(number, sizeof number, "%04zu", n);
    out += key + " Line" + number + " = ";
    if (quote != 0) {
      out += quote;
    }
    out += value.substr(at, room);
    if (quote != 0) {
      out += quote;
    }
    out += "\r\n";
  }
  return out;
}

TEST_F(IniFiles, EmptyObjectGivesEmptyFile) {
  Put(Path("test.ini"), "[Old]\r\nk = v\r\n");
  EXPECT_EQ(SaveText(), "");
}

TEST_F(IniFiles, TextForm) {
  ASSERT_EQ(LoadText("[Empty]\n[A]\nk = v\n"), 0);
  Set(ini(), "A", "quoted", "w x", '"');
  Set(ini(), "A", "single", "s", '\'');
  Set(ini(), "A", "none", "", 0);
  Set(ini(), "A", "two quotes", "", '"');
  Set(ini(), "B", "chars", "a;b#c=d[e]\\n\"", 0);
  EXPECT_EQ(
      SaveText(),
      "[Empty]\r\n\r\n"
      "[A]\r\nk = v\r\nquoted = \"w x\"\r\nsingle = 's'\r\nnone = \r\ntwo quotes = \"\"\r\n\r\n"
      "[B]\r\nchars = a;b#c=d[e]\\n\"\r\n\r\n");
}

TEST_F(IniFiles, SortedSectionWrittenInOrder) {
  Set(ini(), "R", "PXI_Trig2", "static", '"');
  Set(ini(), "R", "PXI_Trig0", "dynamic", '"');
  ASSERT_EQ(IniSortKeys(ini(), "R"), 1);
  Set(ini(), "R", "PXI_Trig1", "routed", '"');
  EXPECT_EQ(SaveText(),
            "[R]\r\nPXI_Trig0 = \"dynamic\"\r\nPXI_Trig1 = \"routed\"\r\n"
            "PXI_Trig2 = \"static\"\r\n\r\n");
}

struct LongCase {
  const char* name;
  size_t keyLength;
  size_t valueLength;
  char quote;
  int32_t result;
  size_t room;  // characters per part; 0: one line
};

void PrintTo(const LongCase& c, std::ostream* os) {
  *os << c.name;
}

class IniLongValues : public IniFiles, public ::testing::WithParamInterface<LongCase> {};

// The value is written whole when its line fits in 80 characters, else in parts that fill
// lines of exactly 80; reading the file gives the value back whole.
TEST_P(IniLongValues, WrittenAndReadBack) {
  const LongCase& c = GetParam();
  std::string key = "Vendor";
  key.resize(c.keyLength, 'K');
  std::string value;
  for (size_t i = 0; i < c.valueLength; ++i) {
    value += static_cast<char>('a' + i % 26);
  }
  Set(ini(), "S", key.c_str(), value, c.quote);
  const std::string path = Path("test.ini");
  Put(path, "before");
  ASSERT_EQ(IniSave(ini(), path.c_str()), c.result);
  if (c.result != 0) {
    EXPECT_EQ(Read(path), "before");
    EXPECT_EQ(List(), Names{"test.ini"});
    return;
  }
  const std::string q = c.quote != 0 ? std::string(1, c.quote) : "";
  const std::string lines =
      c.room == 0 ? key + " = " + q + value + q + "\r\n" : Parts(key, value, c.room, c.quote);
  EXPECT_EQ(Read(path), "[S]\r\n" + lines + "\r\n");
  ASSERT_EQ(IniLoad(ini(), path.c_str()), 0);
  EXPECT_EQ(Dump(ini()), "[S]\n" + key + (c.quote ? ":" + q : "") + "=" + value + "\n");
}

const LongCase kLong[] = {
    {"QuotedVendorOf100", 6, 100, '"', 0, 60},
    {"UnquotedVendorOf100", 6, 100, 0, 0, 62},
    {"QuotedLineOfExactly80", 6, 69, '"', 0, 0},
    {"QuotedLineOf81", 6, 70, '"', 0, 60},
    {"UnquotedLineOfExactly80", 6, 71, 0, 0, 0},
    {"UnquotedLineOf81", 6, 72, 0, 0, 62},
    {"LastPartOfOne", 6, 121, '"', 0, 60},
    {"QuotedKeyOf65", 65, 100, '"', 0, 1},
    {"QuotedKeyOf66", 66, 100, '"', kIniErrNoRoomForPart, 0},
    {"UnquotedKeyOf67", 67, 100, 0, 0, 1},
    {"UnquotedKeyOf68", 68, 100, 0, kIniErrNoRoomForPart, 0},
    {"LongKeyShortValueFits", 76, 1, 0, 0, 0},
    {"LongKeyEmptyValue", 78, 0, 0, kIniErrNoRoomForPart, 0},
    {"TenThousandParts", 1, 67 * 10000 + 5, 0, 0, 67},
};
INSTANTIATE_TEST_SUITE_P(Parts, IniLongValues, ::testing::ValuesIn(kLong),
                         [](const auto& info) { return std::string(info.param.name); });

// Every length of key and value that a line or a part can have, in each quote: the text is
// the key, " = ", the quoted value and CR LF byte for byte, whatever the lengths.
TEST_F(IniFiles, EveryLengthOfKeyAndValue) {
  constexpr size_t kLongestLine = 80;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
  auto text = [&](size_t n, size_t shift) {
    std::string t;
    for (size_t i = 0; i < n; ++i) {
      t += letters[(i * 7 + shift) % letters.size()];
    }
    return t;
  };
  std::string expected;
  for (const char quote : {'\0', '"', '\''}) {
    const size_t quotes = quote != 0 ? 2 : 0;
    for (size_t k = 1; k + 3 + quotes <= kLongestLine; ++k) {
      // every value that fits the line, then values of one, two and three parts
      const size_t fits = kLongestLine - 3 - quotes - k;
      const size_t room = k + 12 + quotes < kLongestLine ? kLongestLine - k - 12 - quotes : 0;
      std::vector<size_t> lengths;
      for (size_t v = 0; v <= fits; ++v) {
        lengths.push_back(v);
      }
      if (room != 0) {
        for (size_t v : {fits + 1, 2 * room - 1, 2 * room, 2 * room + 1, 3 * room}) {
          if (v > lengths.back()) {
            lengths.push_back(v);
          }
        }
      }
      for (const size_t v : lengths) {
        const std::string section = "S" + std::to_string(static_cast<int>(quote)) + "-" +
                                    std::to_string(k) + "-" + std::to_string(v);
        const std::string key = text(k, k + v);
        const std::string value = text(v, 3 * v + k);
        Set(ini(), section.c_str(), key.c_str(), value, quote);
        const std::string q = quote != 0 ? std::string(1, quote) : "";
        // the reader takes off double quotes only: a value in single quotes stays on its line
        const bool oneLine = v <= fits || quote == '\'';
        expected +=
            "[" + section + "]\r\n" +
            (oneLine ? key + " = " + q + value + q + "\r\n" : Parts(key, value, room, quote)) +
            "\r\n";
      }
    }
  }
  EXPECT_EQ(SaveText(), expected);
}

// Parts are cut at fixed places and the reader trims each part's value: an unquoted value with
// a blank at a part edge would lose it, so it stays on one line; a quoted one keeps its blanks
// in parts.
TEST_F(IniFiles, BlanksAtPartEdges) {
  const std::string value = std::string(67, 'a') + " " + std::string(66, 'b');
  Set(ini(), "S", "K", value, 0);
  Set(ini(), "S", "Q", std::string(65, 'a') + " " + std::string(66, 'b'), '"');
  EXPECT_EQ(SaveText(), "[S]\r\nK = " + value + "\r\n" + "Q Line0001 = \"" + std::string(65, 'a') +
                            "\"\r\nQ Line0002 = \" " + std::string(64, 'b') +
                            "\"\r\nQ Line0003 = \"bb\"\r\n\r\n");
  ASSERT_EQ(IniLoad(ini(), Path("test.ini").c_str()), 0);
  EXPECT_EQ(Dump(ini()), "[S]\nK=" + value + "\nQ:\"=" + std::string(65, 'a') + " " +
                             std::string(66, 'b') + "\n");
}

// A long value whose parts would not read back as the value is written on one line, so that
// load, save and load give the same keys and values.
struct OneLineCase {
  const char* name;
  std::string file;  // loaded, saved and loaded again
};

class IniOneLine : public IniFiles, public ::testing::WithParamInterface<OneLineCase> {};

TEST_P(IniOneLine, ReadsBackAsLoaded) {
  ASSERT_EQ(LoadText(GetParam().file), 0);
  const std::string loaded = Dump(ini());
  const std::string saved = SaveText();
  ASSERT_EQ(IniLoad(ini(), Path("test.ini").c_str()), 0) << saved;
  EXPECT_EQ(Dump(ini()), loaded) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    Values, IniOneLine,
    ::testing::Values(
        // part keys "Serial Line A Line0001" would not read as part keys
        OneLineCase{"KeyHoldsLine", "[S]\nSerial Line A = " + std::string(90, 'v') + "\n"},
        // an unquoted part that ends in a blank
        OneLineCase{"BlankAtPartEnd",
                    "[S]\nVendor = " + std::string(61, 'v') + " " + std::string(30, 'w') + "\n"},
        // an unquoted part that starts and ends with a double quote
        OneLineCase{"QuotesAroundPart",
                    "[S]\nK = \"" + std::string(65, 'q') + "\"" + std::string(30, 'r') + "\n"},
        // the part key after the value would continue it
        OneLineCase{"PartKeyFollows", "[S]\nK = " + std::string(90, 'k') + "\nX Line0007 = x\n"},
        // a lone part key of the same key would take the place of one of its parts
        OneLineCase{"PartKeyOfSameKey", "[S]\nX Line0002 = 2\nX = " + std::string(90, 'x') + "\n"},
        // a key that names one of the parts but for letter case would take its place (after
        // the value or before it), or be replaced by it
        OneLineCase{"PartNameInOtherCaseAfter",
                    "[S]\nX = " + std::string(90, 'x') + "\nX line0002 = keep-me\n"},
        OneLineCase{"PartNameInOtherCaseBefore",
                    "[S]\nx LINE0001 = keep-me\nX = " + std::string(90, 'x') + "\n"},
        OneLineCase{"PartNameOfBaseInOtherCase",
                    "[S]\nVendor = " + std::string(200, 'v') + "\nvENDOR line0003 = keep-me\n"}),
    [](const ::testing::TestParamInfo<OneLineCase>& info) { return info.param.name; });

// A part key of another key takes no part's place: the long value is still continued.
TEST_F(IniFiles, APartKeyOfAnotherKeyLeavesAValueContinued) {
  ASSERT_EQ(LoadText("[S]\nNote Line0002 = n\nDesc = " + std::string(90, 'd') + "\n"), 0);
  const std::string saved = SaveText();
  EXPECT_NE(saved.find("\r\nDesc Line0001 = "), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nNote Line0002 = n\r\n"), std::string::npos) << saved;
}

// Joined parts take the first part's quote, so a value whose last part was quoted can end in
// blanks without a quote of its own (and one whose parts were each quoted can start and end
// with a double quote): it is saved in double quotes, so that the blanks and quotes read back.
TEST_F(IniFiles, AJoinedValueThatTheReaderWouldChangeIsSavedQuoted) {
  const struct {
    const char* file;
    const char* value;
    const char* saved;
  } cases[] = {
      {"[S]\nK Line0001 = a\nK Line0002 = \"b  \"\n", "ab  ", "K = \"ab  \""},
      {"[S]\nK Line0001 = \"  a\"\nK Line0002 = b\n", "  ab", "K = \"  ab\""},
      {"[S]\nK Line0001 = \"\"a\"\nK Line0002 = \"b\"\"\n", "\"ab\"", "K = \"\"ab\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(LoadText(c.file), 0);
    const char* value = nullptr;
    ASSERT_EQ(IniGetValue(ini(), "S", "K", &value), 1);
    ASSERT_EQ(std::string(value), c.value);
    const std::string saved = SaveText();
    EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
    ASSERT_EQ(IniLoad(ini(), Path("test.ini").c_str()), 0);
    ASSERT_EQ(IniGetValue(ini(), "S", "K", &value), 1);
    EXPECT_EQ(std::string(value), c.value) << saved;
  }
}

// Contents like those of the identification database, with every value quoted.
void FillIdentification(IniFile* ini) {
  Set(ini, "Controller", "Vendor", "Orvane Instruments", '"');
  Set(ini, "Controller", "Model", "OVC-8840 Embedded Controller", '"');
  Set(ini, "Controller", "EntryBridgeSlotPath", "MRA:0,1,0 {0x00}", '"');
  for (int c = 1; c <= 3; ++c) {
    const std::string chassis = "Chassis" + std::to_string(c);
    Set(ini, chassis.c_str(), "Vendor", "Kestrel Test; Measurement # = [ok]", '"');
    Set(ini, chassis.c_str(), "Model",
        "KTM-" + std::to_string(1000 + c) +
            " 18-Slot PXI Express Chassis with Hybrid Slots and Extended Cooling Option " +
            std::string(static_cast<size_t>(c) * 30, 'x'),
        '"');
    Set(ini, chassis.c_str(), "SerialNumber", "SN-\"" + std::to_string(c) + "\"-00A\\x", '"');
    Set(ini, chassis.c_str(), "TriggerBusList", "1,2,3", '"');
    Set(ini, chassis.c_str(), "SupportsRouting", c == 2 ? "false" : "true", '"');
    Set(ini, chassis.c_str(), "Empty", "", '"');
    const std::string routing = chassis + "TriggerRoutingSource";
    for (int line = 7; line >= 0; --line) {
      Set(ini, routing.c_str(), ("PXI_Trig" + std::to_string(line)).c_str(),
          line % 3 == 0 ? "none" : "TriggerBus" + std::to_string(line % 3), '"');
    }
    ASSERT_EQ(IniSortKeys(ini, routing.c_str()), 1);
    for (int bus = 1; bus <= 3; ++bus) {
      const std::string reservations =
          chassis + "TriggerBus" + std::to_string(bus) + "Reservations";
      for (int line = 0; line < 8; ++line) {
        static const char* const kinds[] = {"dynamic", "static", "routed"};
        Set(ini, reservations.c_str(), ("PXI_Trig" + std::to_string(line)).c_str(),
            kinds[(line + bus) % 3], '"');
      }
      ASSERT_EQ(IniSortKeys(ini, reservations.c_str()), 1);
    }
  }
}

TEST_F(IniFiles, IdentificationRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(FillIdentification(ini()));
  const std::string dump = Dump(ini());
  const std::string text = SaveText();
  IniPtr again(IniCreate());
  ASSERT_EQ(IniLoad(again.get(), Path("test.ini").c_str()), 0);
  EXPECT_EQ(Dump(again.get()), dump);
  ASSERT_EQ(IniSave(again.get(), Path("again.ini").c_str()), 0);
  EXPECT_EQ(Read(Path("again.ini")), text);
}

#ifdef _WIN32
// Windows' own profile reader sees the same sections, keys and values; a value written in
// parts is seen as its part keys, whose values joined give the value.
TEST_F(IniFiles, ProfileReaderAgrees) {
  ASSERT_NO_FATAL_FAILURE(FillIdentification(ini()));
  const std::string path = Path("pxiident.ini");
  ASSERT_EQ(IniSave(ini(), path.c_str()), 0);
  std::vector<char> buffer(1 << 16);
  const DWORD n = GetPrivateProfileSectionNamesA(buffer.data(), buffer.size(), path.c_str());
  Names sections;
  for (const char* p = buffer.data(); p < buffer.data() + n && *p != 0; p += strlen(p) + 1) {
    sections.push_back(p);
  }
  Names expected;
  size_t continued = 0;
  for (uint32_t i = 1; i <= IniSectionCount(ini()); ++i) {
    const char* name = nullptr;
    IniSectionName(ini(), i, &name);
    expected.push_back(name);
    const IniSection* s = IniFindSection(ini(), name);
    Names keys;
    for (uint32_t k = 1; k <= IniKeyCount(s); ++k) {
      const IniEntry* e = IniKeyAt(s, k);
      const std::string key = IniEntryKey(e);
      const std::string value = IniEntryValue(e);
      if (key.size() + 3 + value.size() + 2 <= 80) {
        keys.push_back(key);
        GetPrivateProfileStringA(name, key.c_str(), "<none>", buffer.data(), buffer.size(),
                                 path.c_str());
        EXPECT_EQ(std::string(buffer.data()), value) << name << "/" << key;
        continue;
      }
      ++continued;
      std::string joined;
      for (int part = 1; joined.size() < value.size(); ++part) {
        char partKey[128];
        std::snprintf(partKey, sizeof partKey, "%s Line%04d", key.c_str(), part);
        keys.push_back(partKey);
        GetPrivateProfileStringA(name, partKey, "<none>", buffer.data(), buffer.size(),
                                 path.c_str());
        ASSERT_STRNE(buffer.data(), "<none>") << partKey;
        joined += buffer.data();
      }
      EXPECT_EQ(joined, value) << name << "/" << key;
    }
    const DWORD m =
        GetPrivateProfileStringA(name, nullptr, "", buffer.data(), buffer.size(), path.c_str());
    Names seen;
    for (const char* p = buffer.data(); p < buffer.data() + m && *p != 0; p += strlen(p) + 1) {
      seen.push_back(p);
    }
    EXPECT_EQ(seen, keys) << name;
  }
  EXPECT_EQ(sections, expected);
  EXPECT_EQ(continued, 3u);
}
#endif

// ---- Safe rewrite ----

TEST_F(IniFiles, SaveReplacesTargetAndLeavesNothingElse) {
  Put(Path("test.ini"), "[Old]\r\nk = v\r\n");
  Set(ini(), "New", "k", "v", '"');
  EXPECT_EQ(SaveText(), "[New]\r\nk = \"v\"\r\n\r\n");
  EXPECT_EQ(List(), Names{"test.ini"});
  EXPECT_EQ(Dump(ini()), "[New]\nk:\"=v\n");  // the object is unchanged
}

TEST_F(IniFiles, SaveCreatesMissingTarget) {
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(SaveText(), "[A]\r\nk = v\r\n\r\n");
  EXPECT_EQ(List(), Names{"test.ini"});
}

TEST_F(IniFiles, LeftoverTemporaryFileIsSkipped) {
  Put(Path("ini$$0.TMP"), "leftover");
  Put(Path("ini$$2.TMP"), "leftover 2");
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(SaveText(), "[A]\r\nk = v\r\n\r\n");
  EXPECT_EQ(List(), (Names{"ini$$0.TMP", "ini$$2.TMP", "test.ini"}));
  EXPECT_EQ(Read(Path("ini$$0.TMP")), "leftover");
  EXPECT_EQ(Read(Path("ini$$2.TMP")), "leftover 2");
}

TEST_F(IniFiles, AllTemporaryNamesTaken) {
  Names expected;
  for (int n = 0; n < 1000; ++n) {
    const std::string name = "ini$$" + std::to_string(n) + ".TMP";
    Put(Path(name), name);
    expected.push_back(name);
  }
  expected.push_back("test.ini");
  std::sort(expected.begin(), expected.end());
  Put(Path("test.ini"), "[Old]\r\nk = v\r\n");
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(IniSave(ini(), Path("test.ini").c_str()), kIniErrTempNamesTaken);
  EXPECT_EQ(Read(Path("test.ini")), "[Old]\r\nk = v\r\n");
  EXPECT_EQ(List(), expected);
  EXPECT_EQ(Read(Path("ini$$999.TMP")), "ini$$999.TMP");
  DeleteFileA(Path("ini$$500.TMP").c_str());
  EXPECT_EQ(IniSave(ini(), Path("test.ini").c_str()), 0);
  EXPECT_EQ(Read(Path("test.ini")), "[A]\r\nk = v\r\n\r\n");
}

TEST_F(IniFiles, ReadOnlyTarget) {
  const std::string path = Path("test.ini");
  Put(path, "[Old]\r\n");
  ASSERT_TRUE(system_.SetReadOnly(path, true));
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(IniSave(ini(), path.c_str()), kIniErrNotWritable);
  ASSERT_TRUE(system_.SetReadOnly(path, false));
  EXPECT_EQ(Read(path), "[Old]\r\n");
  EXPECT_EQ(List(), Names{"test.ini"});
}

TEST_F(IniFiles, TargetHeldWithoutSharing) {
  const std::string path = Path("test.ini");
  Put(path, "[Old]\r\n");
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(IniSave(ini(), path.c_str()), kIniErrNotWritable);
  CloseHandle(held);
  EXPECT_EQ(Read(path), "[Old]\r\n");
  EXPECT_EQ(List(), Names{"test.ini"});
}

// A reader that shares the file for reading and writing but not for deletion lets the
// target open, and makes the move onto it fail.
TEST_F(IniFiles, MoveOntoTargetFails) {
  const std::string path = Path("test.ini");
  Put(path, "[Old]\r\nk = v\r\n");
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(IniSave(ini(), path.c_str()), kIniErrNotWritable);
  CloseHandle(held);
  EXPECT_EQ(Read(path), "[Old]\r\nk = v\r\n");
  EXPECT_EQ(List(), Names{"test.ini"});
}

TEST_F(IniFiles, SaveWithoutPathOrFolder) {
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(IniSave(ini(), nullptr), kIniErrNoFile);
  EXPECT_EQ(IniSave(ini(), ""), kIniErrNoFile);
  EXPECT_EQ(IniSaveW(ini(), nullptr), kIniErrNoFile);
  EXPECT_EQ(IniSave(nullptr, Path("test.ini").c_str()), kIniErrNoFile);
  EXPECT_EQ(IniSave(ini(), Path("absent\\test.ini").c_str()), kIniErrNotWritable);
  EXPECT_EQ(List(), Names{});
}

// A target or temporary name longer than MAX_PATH - 1 characters is refused before anything
// is created; up to that length the save works.
TEST_F(IniFiles, LongPaths) {
  Set(ini(), "A", "k", "v", 0);
  // a folder of exactly 247 characters, so that "ini$$999.TMP" in it has 259
  std::string deep = folder_;
  while (deep.size() < 247) {
    const size_t left = 247 - deep.size();
    deep += std::string(left > 100 ? 50 : (left > 51 ? left / 2 : left - 1), 'd') + "\\";
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep.size();
  }
  ASSERT_EQ(deep.size(), 247u);
  EXPECT_EQ(IniSave(ini(), (deep + "t.ini").c_str()), 0);
  EXPECT_EQ(Read(deep + "t.ini"), "[A]\r\nk = v\r\n\r\n");
  EXPECT_EQ(IniSave(ini(), (deep + std::string(12, 'n')).c_str()), 0);  // a target of 259

  // temporary name of 260 characters; the folder may be too long for Windows to create
  const bool made = CreateDirectoryA((deep + "e").c_str(), nullptr);
  EXPECT_EQ(IniSave(ini(), (deep + "e\\t.ini").c_str()), kIniErrNoFile);
  EXPECT_EQ(IniSave(ini(), (deep + std::string(13, 'n')).c_str()), kIniErrNoFile);  // target 260
  EXPECT_EQ(IniSave(ini(), (folder_ + std::string(250, 'n')).c_str()), kIniErrNoFile);

  if (!made) {
    return;
  }
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((deep + "e\\*").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Names inside;
  do {
    inside.push_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  std::sort(inside.begin(), inside.end());
  EXPECT_EQ(inside, (Names{".", ".."}));
}

TEST_F(IniFiles, WideSaveFailures) {
  std::basic_string<WCHAR> path;
  for (char c : Path("test.ini")) {
    path.push_back(static_cast<WCHAR>(c));
  }
  Put(Path("test.ini"), "[Old]\r\n");
  ASSERT_TRUE(system_.SetReadOnly(Path("test.ini"), true));
  Set(ini(), "A", "k", "v", 0);
  EXPECT_EQ(IniSaveW(ini(), path.c_str()), kIniErrNotWritable);
  ASSERT_TRUE(system_.SetReadOnly(Path("test.ini"), false));
  EXPECT_EQ(IniSaveW(ini(), path.c_str()), 0);
  EXPECT_EQ(Read(Path("test.ini")), "[A]\r\nk = v\r\n\r\n");
}

// Failures of the platform's file functions, made by its fault injector: every failing step
// gives its code and leaves the target and the folder as they were.
struct FaultCase {
  const char* function;
  uint32_t call;
  uint32_t error;
  int32_t result;
};

class IniSaveFaults : public IniFiles, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IniSaveFaults, TargetUnchanged) {
  KOPXIE_REQUIRE_FAULTS();
  const FaultCase& c = GetParam();
  const std::string path = Path("test.ini");
  Put(path, "[Old]\r\nk = v\r\n");
  Set(ini(), "A", "k", "v", 0);
  kopxie_test::ClearFaults();
  ASSERT_TRUE(kopxie_test::ArmFault(c.function, c.call, c.error));
  EXPECT_EQ(IniSave(ini(), path.c_str()), c.result);
  EXPECT_EQ(kopxie_test::FaultFailures(c.function), 1u);
  kopxie_test::ClearFaults();
  EXPECT_EQ(Read(path), "[Old]\r\nk = v\r\n");
  EXPECT_EQ(List(), Names{"test.ini"});
}

// Calls of one save of an existing target: GetFileAttributesA 1; CreateFileA 1 probe, 2 the
// temporary file, 3 its output; CloseHandle 1 probe, 2 temporary, 3 output.
const FaultCase kSaveFaults[] = {
    {"CreateFileA", 1, ERROR_ACCESS_DENIED, kIniErrNotWritable},
    {"CreateFileA", 1, ERROR_SHARING_VIOLATION, kIniErrNotWritable},
    {"CreateFileA", 2, ERROR_ACCESS_DENIED, kIniErrTempCreate},
    {"CreateFileA", 2, ERROR_PATH_NOT_FOUND, kIniErrTempCreate},
    {"CreateFileA", 3, ERROR_SHARING_VIOLATION, kIniErrOpenOutput},
    {"WriteFile", 1, ERROR_DISK_FULL, kIniErrWrite},
    {"FlushFileBuffers", 1, ERROR_WRITE_FAULT, kIniErrWrite},
    {"CloseHandle", 3, ERROR_WRITE_FAULT, kIniErrWrite},
    {"MoveFileExA", 1, ERROR_ACCESS_DENIED, kIniErrNotWritable},
    {"MoveFileExA", 1, ERROR_SHARING_VIOLATION, kIniErrNotWritable},
};
INSTANTIATE_TEST_SUITE_P(Save, IniSaveFaults, ::testing::ValuesIn(kSaveFaults),
                         [](const auto& info) {
                           return std::string(info.param.function) + "_" +
                                  std::to_string(info.param.call) + "_" +
                                  std::to_string(info.param.error);
                         });

// Every call of every file function of a save, failed in turn: the save either succeeds or
// leaves the target byte for byte as it was, and no temporary file stays behind. The closes of
// the probe and of the new temporary file are left out: the injector keeps open a handle whose
// close it failed, which Windows never does.
TEST_F(IniFiles, SaveFaultSweep) {
  KOPXIE_REQUIRE_FAULTS();
  const char* functions[] = {"GetFileAttributesA", "CreateFileA", "WriteFile",  "FlushFileBuffers",
                             "CloseHandle",        "MoveFileExA", "DeleteFileA"};
  const std::string path = Path("test.ini");
  Set(ini(), "A", "k", std::string(3000, 'v'), '"');
  for (const char* function : functions) {
    for (uint32_t call = 1; call <= 4; ++call) {
      if (std::string(function) == "CloseHandle" && call < 3) {
        continue;
      }
      Put(path, "[Old]\r\nk = v\r\n");
      kopxie_test::ClearFaults();
      kopxie_test::ArmFault(function, call, ERROR_ACCESS_DENIED);
      const int32_t r = IniSave(ini(), path.c_str());
      kopxie_test::ClearFaults();
      const std::string now = Read(path);
      if (r == 0) {
        EXPECT_EQ(now.substr(0, 5), "[A]\r\n") << function << " " << call;
      } else {
        EXPECT_EQ(now, "[Old]\r\nk = v\r\n") << function << " " << call << " -> " << r;
      }
      EXPECT_EQ(List(), Names{"test.ini"}) << function << " " << call;
    }
  }
}

TEST_F(IniFiles, TemporaryNamesTakenAccordingToThePlatform) {
  KOPXIE_REQUIRE_FAULTS();
  Put(Path("test.ini"), "[Old]\r\n");
  Set(ini(), "A", "k", "v", 0);
  ASSERT_TRUE(kopxie_test::ArmFault("CreateFileA", 2, ERROR_FILE_EXISTS, true));
  EXPECT_EQ(IniSave(ini(), Path("test.ini").c_str()), kIniErrTempNamesTaken);
  EXPECT_EQ(kopxie_test::FaultFailures("CreateFileA"), 1000u);
  kopxie_test::ClearFaults();
  EXPECT_EQ(Read(Path("test.ini")), "[Old]\r\n");
}

TEST_F(IniFiles, LoadFaults) {
  KOPXIE_REQUIRE_FAULTS();
  const std::string path = Path("test.ini");
  Put(path, "[Kept]\nk=v\n");
  ASSERT_EQ(IniLoad(ini(), path.c_str()), 0);
  ASSERT_TRUE(kopxie_test::ArmFault("CreateFileA", 1, ERROR_ACCESS_DENIED));
  EXPECT_EQ(IniLoad(ini(), path.c_str()), kIniErrOpenRead);
  EXPECT_EQ(Dump(ini()), "[Kept]\nk=v\n");
  kopxie_test::ClearFaults();

  // a read that fails after the first chunk keeps what that chunk held
  std::string file = "[A]\n";
  for (int i = 0; file.size() < 2084 + 100; ++i) {
    file += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  Put(path, file);
  ASSERT_TRUE(kopxie_test::ArmFault("ReadFile", 2, ERROR_READ_FAULT));
  EXPECT_EQ(IniLoad(ini(), path.c_str()), kIniErrRead);
  kopxie_test::ClearFaults();
  const IniSection* a = IniFindSection(ini(), "A");
  ASSERT_NE(a, nullptr);
  EXPECT_GT(IniKeyCount(a), 100u);
  EXPECT_EQ(IniKeyExists(ini(), "A", "key0"), 1);
  EXPECT_EQ(IniKeyExists(ini(), "A", ("key" + std::to_string(IniKeyCount(a))).c_str()), 0);
}

}  // namespace
}  // namespace ini_test
