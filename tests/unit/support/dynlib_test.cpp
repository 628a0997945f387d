/*
 * Exercises loading a library, looking up its functions and decoding library names to UTF-16.
 * Failures are collected in an sErrorPayload that is passed from call to call, so once it holds an
 * error later loads and lookups return null without changing it. The tests compare the whole JSON
 * text, member order included, with one rebuilt from the Win32 error code. One test carries the
 * failure on into an sStatus, and the last checks the decoder on valid and broken sequences.
 */
#include "support/dynlib.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

constexpr const char kProbe[] = "kopxie_dynlib_probe.dll";
constexpr const char kMissing[] = "kopxie_no_such_library.dll";

// The JSON string form of a system message (which holds CR LF and printable text).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      // Without the added backslash a quote in the message would end the JSON string early.
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Windows allocates the buffer and stores its address in raw, hence the cast of &raw. The text is
// copied before LocalFree releases it. A code without a message gives an empty string.
std::string SystemMessage(DWORD error) {
  char* raw = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&raw), 0,
      nullptr);
  std::string message = n ? std::string(raw, n) : std::string();
  if (raw)
    LocalFree(raw);
  return message;
}

// The whole text a Win32 failure gives, with the line read back from the payload itself.
std::string ExpectedFailure(const sErrorPayload& p, const std::string& debugMember,
                            const std::string& name, DWORD error) {
  // Taking the line from the payload keeps the expected text independent of where the call stands
  // in dynlib.cpp. The value is held as a signed number, so it is cast back to unsigned; if the
  // member is absent, 0 is used and the comparison fails.
  const auto line = PayloadFindMember(p.text, "line");
  const std::string message = SystemMessage(error);
  return "{\"error_constant\":\"koplexerr_invalidParameter\",\"file\":\"dynlib.cpp\",\"line\":" +
         std::to_string(line ? static_cast<uint32_t>(line->number) : 0) +
         ",\"component\":\"koPXIe\",\"kodynlib_debug\":{\"debug\":\"failed to kodynlib_load "
         "library\",\"" +
         debugMember + "\":\"" + name +
         "\"},\"internal_error\":{\"api\":\"win32\",\"code\":" + std::to_string(error) +
         (message.empty() ? "" : ",\"string\":" + Quoted(message)) + "}}";
}

// The whole-text comparison would also pass if the system had no message for the code, so the test
// checks separately that a message is there and not empty.
TEST(KodynlibLoad, MissingLibraryReportsWin32ErrorInOrder) {
  sErrorPayload p;
  EXPECT_EQ(nullptr, kodynlib_load(kMissing, p));
  EXPECT_EQ(kDynlibErrInvalidParameter, p.code);
  EXPECT_EQ(ExpectedFailure(p, "path", kMissing, ERROR_MOD_NOT_FOUND), p.text);
  const auto internal = PayloadFindMember(p.text, "internal_error");
  ASSERT_TRUE(internal);
  const auto message = PayloadFindMember(internal->text, "string");
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->text.empty());
}

// The two bytes of the accented letter must come back unchanged in "path", although the name is
// converted to UTF-16 for loading.
TEST(KodynlibLoad, Utf8NameIsReportedAsGiven) {
  const std::string name = "kopxie_caf\xc3\xa9_missing.dll";
  sErrorPayload p;
  EXPECT_EQ(nullptr, kodynlib_load(name.c_str(), p));
  EXPECT_EQ(ExpectedFailure(p, "path", name, ERROR_MOD_NOT_FOUND), p.text);
}

// A positive code such as 52011 is a warning: it does not stop the load, and its "warning" member
// is gone from the failure text.
TEST(KodynlibLoad, WarningIsReplacedByTheFailure) {
  sErrorPayload p;
  PayloadAddText(PayloadSetError(p, 52011), "warning", "earlier", p);
  EXPECT_EQ(nullptr, kodynlib_load(kMissing, p));
  EXPECT_EQ(kDynlibErrInvalidParameter, p.code);
  EXPECT_EQ(ExpectedFailure(p, "path", kMissing, ERROR_MOD_NOT_FOUND), p.text);
}

// The probe library does exist, so the null result can only come from the error already in the
// payload.
TEST(KodynlibLoad, ErrorOnEntryLoadsNothing) {
  sErrorPayload p;
  PayloadAddText(PayloadSetError(p, -7), "first", "failure", p);
  const std::string before = p.text;
  EXPECT_EQ(nullptr, kodynlib_load(kProbe, p));
  EXPECT_EQ(-7, p.code);
  EXPECT_EQ(before, p.text);
}

TEST(KodynlibSymbol, ResolvesAndReportsMissingFunction) {
  sErrorPayload p;
  HMODULE library = kodynlib_load(kProbe, p);
  ASSERT_NE(nullptr, library) << p.text;
  FARPROC answer = kodynlib_symbol(library, "KoPxieProbeAnswer", p);
  ASSERT_NE(nullptr, answer);
  // FARPROC does not carry the function's real signature, so the pointer must be cast to int (*)()
  // before the call.
  EXPECT_EQ(42, reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(answer))());
  EXPECT_EQ(0, p.code);
  EXPECT_FALSE(PayloadHasText(p));

  EXPECT_EQ(nullptr, kodynlib_symbol(library, "KoPxieCfgApi_Missing", p));
  EXPECT_EQ(kDynlibErrInvalidParameter, p.code);
  EXPECT_EQ(ExpectedFailure(p, "kodynlib_symbol", "KoPxieCfgApi_Missing", ERROR_PROC_NOT_FOUND),
            p.text);

  // The first failure stays: later lookups return at once, even for a function that exists.
  const std::string first = p.text;
  EXPECT_EQ(nullptr, kodynlib_symbol(library, "KoPxieProbeAnswer", p));
  EXPECT_EQ(first, p.text);
  // Released last, because the addresses looked up in the library are invalid once it is unloaded.
  FreeLibrary(library);
}

// The library handle is null here. Callers may look up a whole list of functions without checking
// in between, and the payload still tells of the load that failed.
TEST(KodynlibSymbol, AfterAFailedLoadEveryLookupReturnsAtOnce) {
  sErrorPayload p;
  HMODULE library = kodynlib_load(kMissing, p);
  const std::string first = p.text;
  EXPECT_EQ(nullptr, kodynlib_symbol(library, "KoPxieCfgApi_Initialize", p));
  EXPECT_EQ(nullptr, kodynlib_symbol(library, "KoPxieCfgApi_Finalize", p));
  EXPECT_EQ(kDynlibErrInvalidParameter, p.code);
  EXPECT_EQ(first, p.text);
}

// The status has no room for the JSON details; it takes the code, component, file and line from
// the payload.
TEST(KodynlibStatus, FailureReachesAStatusWithItsPlace) {
  sErrorPayload p;
  kodynlib_load(kMissing, p);
  sStatus s;
  InitStatus(s);
  StatusFromPayload(p, s);
  EXPECT_EQ(kDynlibErrInvalidParameter, s.code);
  EXPECT_EQ("koPXIe", std::string(StatusComponent(s)));
  EXPECT_EQ("dynlib.cpp", std::string(StatusFile(s)));
  EXPECT_NE(0u, s.line);
}

// Takes UTF-16 code units, not code points, so a character beyond 0xFFFF has to be given as its
// two surrogates.
tWideString Units(std::initializer_list<unsigned> units) {
  tWideString w;
  for (unsigned u : units)
    w += static_cast<WCHAR>(u);
  return w;
}

// A valid sequence becomes its character: F0 9F 98 80 is 0x1F600, and 0xF600 above 0x10000 splits
// into D83D and DE00. Bytes that form no valid sequence are each kept as a unit of the same value,
// so decoding does not fail on them. After a stray C3 the "(" is still decoded normally.
TEST(DecodeUtf8Lenient, ValidSequencesAndStrayBytes) {
  struct {
    std::string text;
    tWideString wide;
  } cases[] = {
      {"", Units({})},
      {"kopxicfgapi.dll",
       Units({'k', 'o', 'p', 'x', 'i', 'c', 'f', 'g', 'a', 'p', 'i', '.', 'd', 'l', 'l'})},
      {"\xc3\xa9\xe2\x82\xac", Units({0xE9, 0x20AC})},
      {"\xf0\x9f\x98\x80", Units({0xD83D, 0xDE00})},
      {"\xf4\x8f\xbf\xbf", Units({0xDBFF, 0xDFFF})},
      {"a\xff"
       "b",
       Units({'a', 0xFF, 'b'})},
      {"\xc3", Units({0xC3})},  // sequence cut short
      {"\xe2\x82", Units({0xE2, 0x82})},
      {"\xc0\xaf", Units({0xC0, 0xAF})},                      // overlong
      {"\xed\xa0\x80", Units({0xED, 0xA0, 0x80})},            // encoded surrogate
      {"\xf4\x90\x80\x80", Units({0xF4, 0x90, 0x80, 0x80})},  // beyond 0x10FFFF
      {"\xc3(", Units({0xC3, '('})},
  };
  for (const auto& c : cases) {
    // The old content must be replaced, not appended to, even for the empty text.
    tWideString out = Units({'x'});
    ASSERT_TRUE(DecodeUtf8Lenient(c.text, out));
    EXPECT_TRUE(out == c.wide) << c.text;
  }
}

}  // namespace
