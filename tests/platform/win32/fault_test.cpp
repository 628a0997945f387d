// The platform layer's fault injector (native builds only; Windows has none).

#include <string>

#include "win32_test_util.h"

namespace {

using kopxie_test::TestSystem;

// Checks that ArmFault makes a named system function fail with a chosen error from a chosen call
// on, and that the counters tell what happened. SetUp writes a.txt first and clears the faults
// last, so the calls that prepare the machine do not show in a test's counts. The tests then arm a
// function by name, call it and compare its result, its error and the counts. Faults and counts
// are kept by function name, outside the fixture.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KOPXIE_REQUIRE_FAULTS();
    ASSERT_TRUE(machine_.PutFile(TEST_DIR "\\a.txt", "a"));
    kopxie_test::ClearFaults();
  }
  // Replacement is allowed so that an existing target is never the reason a move fails.
  BOOL Move(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
  }

  TestSystem machine_;
};

TEST_F(FaultTest, FailsTheNthCallOnlyWithTheChosenError) {
  // With 2 the first move works, the second fails and the third works again: 3 calls, 1 failure.
  ASSERT_TRUE(kopxie_test::ArmFault("MoveFileExA", 2, ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Move(TEST_DIR "\\a.txt", TEST_DIR "\\b.txt"));
  SetLastError(0);
  EXPECT_FALSE(Move(TEST_DIR "\\b.txt", TEST_DIR "\\a.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  // The failed call did nothing.
  EXPECT_TRUE(machine_.Exists(TEST_DIR "\\b.txt"));
  EXPECT_TRUE(Move(TEST_DIR "\\b.txt", TEST_DIR "\\a.txt"));
  EXPECT_EQ(3u, kopxie_test::FaultCalls("MoveFileExA"));
  EXPECT_EQ(1u, kopxie_test::FaultFailures("MoveFileExA"));
  // The 8-bit and wide forms are counted apart.
  EXPECT_EQ(0u, kopxie_test::FaultCalls("MoveFileExW"));
}

TEST_F(FaultTest, FailsEveryCallFromTheNthOn) {
  // The last argument makes the fault lasting: call 1 opens the file, calls 2, 3 and 4 fail, which
  // gives 3 failures.
  ASSERT_TRUE(kopxie_test::ArmFault("CreateFileA", 2, ERROR_ACCESS_DENIED, true));
  for (int i = 1; i <= 4; ++i) {
    HANDLE h = CreateFileA(TEST_DIR "\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(i == 1, h != INVALID_HANDLE_VALUE) << i;
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  }
  EXPECT_EQ(3u, kopxie_test::FaultFailures("CreateFileA"));
  kopxie_test::DisarmFault("CreateFileA");
  EXPECT_TRUE(machine_.ReadFile(TEST_DIR "\\a.txt").has_value());
}

TEST_F(FaultTest, CallsCountFromArmingAndClearResets) {
  EXPECT_TRUE(machine_.Exists(TEST_DIR "\\a.txt"));
  EXPECT_TRUE(machine_.Exists(TEST_DIR "\\a.txt"));
  // The position counts from arming, so 1 means the very next call. The total does not restart
  // there: the two Exists checks and this call make 3.
  ASSERT_TRUE(kopxie_test::ArmFault("GetFileAttributesA", 1, ERROR_NOT_READY));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(TEST_DIR "\\a.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), GetLastError());
  EXPECT_EQ(3u, kopxie_test::FaultCalls("GetFileAttributesA"));
  kopxie_test::ClearFaults();
  EXPECT_EQ(0u, kopxie_test::FaultCalls("GetFileAttributesA"));
  EXPECT_EQ(0u, kopxie_test::FaultFailures("GetFileAttributesA"));
  EXPECT_FALSE(kopxie_test::ArmFault("NoSuchFunction", 1, ERROR_ACCESS_DENIED));
}

TEST_F(FaultTest, RegistryAndComFunctionsReturnTheError) {
  ASSERT_TRUE(machine_.SetRegistryString("SOFTWARE\\Kowin32Test", "Path", "x"));
  ASSERT_TRUE(kopxie_test::ArmFault("RegOpenKeyExA", 1, ERROR_ACCESS_DENIED));
  // Registry functions return their error directly, so the last error must still be this 0
  // afterwards.
  SetLastError(0);
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kowin32Test", 0, KEY_READ, &key));
  EXPECT_EQ(0u, GetLastError());
  ASSERT_TRUE(kopxie_test::ArmFault("CreateErrorInfo", 1, ERROR_OUTOFMEMORY));
  ICreateErrorInfo* info = nullptr;
  // The Win32 error comes back as an HRESULT: 14 becomes 0x8007000E, which is E_OUTOFMEMORY.
  EXPECT_EQ(E_OUTOFMEMORY, CreateErrorInfo(&info));
  ASSERT_TRUE(kopxie_test::ArmFault("LoadLibraryExW", 1, ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(nullptr, LoadLibraryExW(W16("kowin32_testlib.dll"), nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

}  // namespace
