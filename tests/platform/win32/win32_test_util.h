#pragma once
// Small helpers of the platform tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_system.h"
#include "support/win32.h"

// A UTF-16 literal of the platform's WCHAR type.
#ifdef _WIN32
#define W16(s) L##s
#else
#define W16(s) u##s
#endif

// A folder of the test machine that every target has.
#define TEST_DIR "C:\\Windows\\kowin32-test"

// The last error after a failed call, with the call's result checked: `failed` is what the
// call returns on failure.
template <class T>
DWORD ErrorOf(T result, T failed) {
  DWORD error = GetLastError();
  EXPECT_EQ(result, failed);
  return error;
}

inline std::vector<std::string> FindAll(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
  FindClose(find);
  return names;
}
