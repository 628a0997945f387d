// Loading libraries, resolving functions and reading resources.

#include <string>
#include <vector>

#ifndef _WIN32
#include <kowin32/resource.h>

#include <filesystem>
#include <stdlib.h>
#endif

#include "win32_test_util.h"

namespace {

using kopxie_test::TestSystem;

// A library every target has: the system's own on Windows, the test library beside the test
// executable elsewhere.
#ifdef _WIN32
constexpr char kLibrary[] = "kernel32.dll";
#else
constexpr char kLibrary[] = "kowin32_testlib.dll";
#endif

// Goes through void (*)() because compilers may warn about a direct cast between unlike function
// pointer types. Nothing checks T against the real function, so the caller must give the right
// signature, and test the result for null before calling it.
template <class T>
T ProcAs(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(LibraryTest, MissingLibraryFailsWithModNotFound) {
  // Cleared before each failing call, so the second check cannot pass on the error left by the
  // first.
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryA("kowin32_absent.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryExW(W16("kowin32_absent.dll"), nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(LibraryTest, FileThatIsNoLibraryFailsWithBadExeFormat) {
  TestSystem machine;
  // The file exists and can be read, so the error has to be about its content and not about a
  // missing module.
  ASSERT_TRUE(machine.PutFile(TEST_DIR "\\text.dll", "this is no library\r\n"));
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryA(TEST_DIR "\\text.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_EXE_FORMAT), GetLastError());
}

TEST(LibraryTest, MissingFunctionFailsWithProcNotFound) {
  HMODULE module = LoadLibraryA(kLibrary);
  ASSERT_NE(nullptr, module);
  SetLastError(0);
  EXPECT_EQ(nullptr, GetProcAddress(module, "Kowin32NoSuchFunction"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  // Every successful load is matched by one free; a reference left behind would keep the library
  // loaded for the tests that follow.
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LibraryTest, ModuleFileNameNamesTheLibrary) {
  HMODULE module = LoadLibraryA(kLibrary);
  ASSERT_NE(nullptr, module);
  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, name, sizeof name);
  ASSERT_GT(n, 0u);
  std::string path(name, n);
  // Only the last element is compared, as the folder depends on where the library is installed.
  const std::string base = path.substr(path.find_last_of("\\/") + 1);
  EXPECT_STRCASEEQ(kLibrary, base.c_str());
  // Too small a buffer: truncated, terminated, the buffer's size returned.
  char small[4];
  EXPECT_EQ(4u, GetModuleFileNameA(module, small, sizeof small));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // Whether the last place holds the terminator differs between versions of the system.
  EXPECT_EQ(std::string(name, 3), std::string(small, 3));
  FreeLibrary(module);
}

#ifndef _WIN32

TEST(LibraryTest, FindsTheLibraryByNameWhateverItsCase) {
  // The last spelling has no extension; the loader adds ".dll" to such a name.
  for (const char* name : {"kowin32_testlib.dll", "KOWIN32_TESTLIB.DLL", "kowin32_testlib"}) {
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(nullptr, module) << name;
    auto answer = ProcAs<int (*)()>(module, "kowin32_testlib_answer");
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    EXPECT_TRUE(FreeLibrary(module));
  }
  // A handle freed as often as it was loaded is gone.
  HMODULE module = LoadLibraryA(kLibrary);
  ASSERT_TRUE(FreeLibrary(module));
  // This fails only if the count has reached zero, so it also depends on the other tests in this
  // process having freed what they loaded.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(LibraryTest, SearchesTheLibraryPathFirstAndTakesPathsAsGiven) {
  TestSystem machine;
  char self[MAX_PATH];
  HMODULE module = LoadLibraryA(kLibrary);
  // Asks the loader where the test library lies, so that the copies below are made from the real
  // file.
  ASSERT_GT(GetModuleFileNameA(module, self, sizeof self), 0u);
  FreeLibrary(module);
  namespace fs = std::filesystem;
  // A copy under another name in a folder of KOPXIE_LIBRARY_PATH, and one in the system root.
  const std::string folder = machine.root() + "/libs";
  fs::create_directories(folder);
  fs::copy_file(self, folder + "/kowin32_copy.dll");
  fs::create_directories(machine.root() + "/c/Program Files/Acme");
  fs::copy_file(self, machine.root() + "/c/Program Files/Acme/Acme Lib.dll");
  // Not found yet, which proves that the success below comes from the variable.
  EXPECT_EQ(nullptr, LoadLibraryA("kowin32_copy.dll"));
  // The first entry does not exist and must be passed over, not end the search.
  setenv("KOPXIE_LIBRARY_PATH", ("/nonexistent:" + folder).c_str(), 1);
  module = LoadLibraryA("kowin32_copy.dll");
  // Unset before the assertion, because a failing ASSERT returns at once and would leave the
  // variable set for later tests.
  unsetenv("KOPXIE_LIBRARY_PATH");
  ASSERT_NE(nullptr, module);
  FreeLibrary(module);
  // A path with a drive is looked up below the machine's root, in any case and with either slash.
  module = LoadLibraryA("c:\\program files\\acme\\acme lib.dll");
  ASSERT_NE(nullptr, module);
  FreeLibrary(module);
  module = LoadLibraryExW(W16("C:/Program Files/Acme/Acme Lib.dll"), nullptr, 0);
  ASSERT_NE(nullptr, module);
  FreeLibrary(module);
  SetLastError(0);
  // A missing folder also gives ERROR_MOD_NOT_FOUND here, where opening a file would give
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(nullptr, LoadLibraryA("C:\\Program Files\\Absent\\Acme Lib.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

// Keeps the library loaded for the length of each test, because the resource handles and the data
// behind them belong to the module.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(nullptr, module_ = LoadLibraryA(kLibrary)); }
  void TearDown() override { FreeLibrary(module_); }

  // Builds the string from the resource's size, so zeros inside the data are kept. The result is a
  // copy and does not depend on the module staying loaded.
  std::string Data(HRSRC resource) {
    HGLOBAL loaded = LoadResource(module_, resource);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(module_, resource)) : std::string();
  }

  HMODULE module_ = nullptr;
};

TEST_F(ResourceTest, FindsByNameAndTypeWhateverTheirCase) {
  HRSRC found = FindResourceA(module_, "binding_classes", "Component_Info");
  ASSERT_NE(nullptr, found);
  // 11 letters, the zero written out and the literal's own terminator make 13.
  EXPECT_EQ(std::string("Acme.Widget\0", 13), Data(found));
}

TEST_F(ResourceTest, IntegerIdentifiersAndLanguages) {
  // Without a language: neutral, then US English.
  EXPECT_EQ("english", Data(FindResourceA(module_, MAKEINTRESOURCE(101), RT_RCDATA)));
  // "#" and a decimal number is the text form of an integer identifier; "#10" is RT_RCDATA.
  EXPECT_EQ("english", Data(FindResourceA(module_, "#101", "#10")));
  EXPECT_EQ("neutral", Data(FindResourceA(module_, "greeting", RT_RCDATA)));
  // FindResourceExA takes the type before the name, the reverse of FindResourceA.
  EXPECT_EQ("deutsch", Data(FindResourceExA(module_, RT_RCDATA, MAKEINTRESOURCE(101),
                                            MAKELANGID(LANG_GERMAN, 1))));
  SetLastError(0);
  // Resource 101 exists, but not in this language. A language asked for by name is not replaced by
  // another, so the search fails.
  EXPECT_EQ(nullptr, FindResourceExA(module_, RT_RCDATA, MAKEINTRESOURCE(101), 0x040C));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND), GetLastError());
}

TEST_F(ResourceTest, MissingResourcesSayWhatIsMissing) {
  SetLastError(0);
  EXPECT_EQ(nullptr, FindResourceA(module_, "ABSENT", "COMPONENT_INFO"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
  SetLastError(0);
  // The name exists under another type; the type is what the error reports.
  EXPECT_EQ(nullptr, FindResourceA(module_, "BINDING_CLASSES", "ABSENT"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
  // The executable carries none, even though a library it loaded does.
  SetLastError(0);
  // A null module means the executable itself.
  EXPECT_EQ(nullptr, FindResourceA(nullptr, "BINDING_CLASSES", "COMPONENT_INFO"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
}

#endif

}  // namespace
