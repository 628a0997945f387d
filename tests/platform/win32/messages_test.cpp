// The system's message texts and the last error.

#include <atomic>
#include <string>
#include <thread>

#include "win32_test_util.h"

namespace {

// Checks the texts the system gives for error codes, and that the last error belongs to one
// thread. Message lets FormatMessageA allocate the text, copies it into a string and frees the
// buffer, so callers own nothing. For an unknown code it gives an empty string and length 0, and
// the error must outlast LocalFree(nullptr) for the test to read it.
std::string Message(DWORD code, DWORD* length = nullptr) {
  char* buffer = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0,
      nullptr);
  if (length)
    *length = n;
  std::string text = buffer ? std::string(buffer) : std::string();
  EXPECT_EQ(nullptr, LocalFree(buffer));
  return text;
}

TEST(MessagesTest, SystemTextsEndInALineBreak) {
  for (DWORD code : {2u, 3u, 5u, 32u, 80u, 126u, 127u, 183u, 1113u}) {
    DWORD n = 0;
    std::string text = Message(code, &n);
    EXPECT_EQ(text.size(), n) << code;
    ASSERT_GT(text.size(), 2u) << code;
    EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << code;
  }
}

#ifndef _WIN32
TEST(MessagesTest, TextsOfTheRealSystem) {
  EXPECT_EQ("The system cannot find the file specified.\r\n", Message(2));
  EXPECT_EQ("Access is denied.\r\n", Message(5));
  EXPECT_EQ("%1 is not a valid Win32 application.\r\n", Message(193));
  EXPECT_EQ("Access is denied.\r\n", Message(0x80070005));
}
#endif

TEST(MessagesTest, UnknownCodeFails) {
  // Starts at 1 so that the 0 expected below must come from the call.
  DWORD n = 1;
  EXPECT_EQ("", Message(0x0001F00D, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
}

TEST(MessagesTest, LastErrorIsPerThread) {
  // Only atomics between setting and reading: thread calls may set the last error themselves.
  std::atomic<int> step{0};
  DWORD seen_there = 0;
  std::thread other([&] {
    while (step.load() != 1) {
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    seen_there = GetLastError();
    step.store(2);
  });
  SetLastError(ERROR_ACCESS_DENIED);
  step.store(1);
  while (step.load() != 2) {
  }
  // Read only after the other thread has set error 2 on its side; one shared slot would give 2
  // here instead of 5.
  const DWORD seen_here = GetLastError();
  other.join();
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), seen_here);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), seen_there);
}

}  // namespace
