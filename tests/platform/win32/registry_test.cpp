// Registry reads as the module does them: the size query, then the data, for every type.

#include <string>

#include "win32_test_util.h"

namespace {

using kopxie_test::TestSystem;

// Stores values through the machine helper and reads them back through the registry API, comparing
// types, exact bytes and error codes. The fixture's Read opens the key, asks for the size, fetches
// the data and closes the key again; tests of short buffers, spelling and handles call the API
// directly. Every test has its own fixture object and so its own machine, which must be filled
// before a key can be opened.
constexpr char kKey[] = "SOFTWARE\\Kowin32Test\\CurrentVersion";

class RegistryTest : public ::testing::Test {
 protected:
  // The value read the two-step way: type and bytes, or the error.
  LSTATUS Read(const char* name, DWORD* type, std::string* bytes, REGSAM view = 0) {
    // Set only by a successful open, so the early return below has nothing to close and leaves
    // type and bytes untouched.
    HKEY key;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | view, &key);
    if (status != ERROR_SUCCESS)
      return status;
    DWORD size = 0;
    // Null data with a size pointer asks for the type and byte count only; an absent value fails
    // here and skips the second query.
    status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      bytes->assign(size, '\0');
      status =
          RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(&(*bytes)[0]), &size);
      // The second query writes the count it really delivered into size, so the string is cut to
      // that and not to the first answer.
      bytes->resize(size);
    }
    RegCloseKey(key);
    return status;
  }

  // Declared in the fixture, so it lives for the whole test body, including each call to Read.
  TestSystem machine_;
};

TEST_F(RegistryTest, EveryTypeComesBackAsStored) {
  struct Case {
    const char* name;
    DWORD type;
    std::string stored;  // as given to RegSetValueExA
  } cases[] = {
      {"Path", REG_SZ, std::string("C:\\Program Files\\Acme PXI\0", 26)},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\pxi\0", 17)},
      {"List", REG_MULTI_SZ, std::string("first\0second\0\0", 14)},
      {"Count", REG_DWORD, std::string("\x2A\x00\x00\x00", 4)},
      {"Blob", REG_BINARY, std::string("\x00\x01\xFF\x80", 4)},
      {"Latin", REG_SZ, std::string("Ger\xE4t \x80\0", 8)},
      {"Unterminated", REG_SZ, std::string("abc", 3)},  // read with a terminator
      {"", REG_SZ, std::string("default\0", 8)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(machine_.SetRegistryValue(kKey, c.name, c.type, c.stored));
  }
  for (const Case& c : cases) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(ERROR_SUCCESS, Read(c.name, &type, &bytes)) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    std::string expected = c.stored;
    // String data stored without a terminator comes back with one: 3 bytes go in, 4 come out. The
    // other cases must match byte for byte.
    if (expected == "abc")
      expected.push_back('\0');
    EXPECT_EQ(expected, bytes) << c.name;
  }
}

TEST_F(RegistryTest, HelperWritesStringsDwordsAndTheThirtyTwoBitView) {
  ASSERT_TRUE(machine_.SetRegistryString(kKey, "Path", "D:\\PXI\\"));
  // The helper adds the terminators itself: the 3 bytes a, 0, b are read back as 5, with one null
  // ending the last string and one ending the list.
  ASSERT_TRUE(machine_.SetRegistryString(kKey, "Multi", std::string("a\0b", 3), REG_MULTI_SZ));
  // A DWORD is stored low byte first, so 0x01020304 reads back as 04 03 02 01.
  ASSERT_TRUE(machine_.SetRegistryDword(kKey, "Flags", 0x01020304));
  ASSERT_TRUE(machine_.SetRegistryString(kKey, "View", "32", REG_SZ, true));
  DWORD type;
  std::string bytes;
  ASSERT_EQ(ERROR_SUCCESS, Read("Path", &type, &bytes));
  EXPECT_EQ(std::string("D:\\PXI\\\0", 8), bytes);
  ASSERT_EQ(ERROR_SUCCESS, Read("Multi", &type, &bytes));
  EXPECT_EQ(std::string("a\0b\0\0", 5), bytes);
  ASSERT_EQ(ERROR_SUCCESS, Read("Flags", &type, &bytes));
  EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), bytes);
  ASSERT_EQ(ERROR_SUCCESS, Read("View", &type, &bytes, KEY_WOW64_32KEY));
  EXPECT_EQ(std::string("32\0", 3), bytes);
  ASSERT_TRUE(machine_.DeleteRegistryValue(kKey, "Path"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Read("Path", &type, &bytes));
  // Deleting a value that is already gone still counts as success.
  EXPECT_TRUE(machine_.DeleteRegistryValue(kKey, "Path"));
}

TEST_F(RegistryTest, ShortBufferGivesMoreDataAndTheSize) {
  ASSERT_TRUE(machine_.SetRegistryString(kKey, "Path", "C:\\PXI"));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key));
  BYTE buffer[4];
  // On input the room in the buffer, on output the bytes needed: the 6 characters of the path and
  // a null make 7, too many for 4.
  DWORD size = sizeof buffer;
  DWORD type = 0;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Path", nullptr, &type, buffer, &size));
  EXPECT_EQ(7u, size);
  // Data without a size is refused; the type alone can be asked for.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueExA(key, "Path", nullptr, &type, buffer, nullptr));
  // Cleared so that the REG_SZ seen below must come from the call that asks for the type alone.
  type = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Path", nullptr, &type, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Absent", nullptr, &type, nullptr, &size));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(RegistryTest, KeysAndNamesMatchWhateverTheirCase) {
  ASSERT_TRUE(machine_.SetRegistryString(kKey, "ChassisDescriptionFilePath", "C:\\chassis"));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\KOWIN32TEST\\currentversion", 0,
                          KEY_READ | KEY_WOW64_32KEY, &key));
  DWORD size = 0;
  EXPECT_EQ(ERROR_SUCCESS,
            RegQueryValueExA(key, "chassisdescriptionfilepath", nullptr, nullptr, nullptr, &size));
  // Ten characters and the terminator.
  EXPECT_EQ(11u, size);
  RegCloseKey(key);
  // A parent of a key exists too.
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kowin32Test", 0, KEY_READ, &key));
  HKEY sub;
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key, "CurrentVersion", 0, KEY_READ, &sub));
  RegCloseKey(sub);
  RegCloseKey(key);
}

TEST_F(RegistryTest, Failures) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kowin32Absent\\CurrentVersion", 0,
                          KEY_READ | KEY_WOW64_32KEY, &key));
  // A failed open leaves no handle behind.
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &key));
  ASSERT_TRUE(machine_.SetRegistryString(kKey, "Path", "x"));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  // A handle is good for one close; the second is refused and not ignored.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
}

}  // namespace
