// The emulated machine (native builds): Windows paths and the registry file in the system
// root named by KOPXIE_SYSTEM_ROOT.

#ifndef _WIN32

#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win32_test_util.h"

namespace {

using kopxie_test::TestSystem;

// Checks the emulated machine from both sides: files and registry values go in through Windows
// calls and are looked at on the host, or the other way round. HostRead and HostWrite bypass the
// emulation and work on host paths under the machine's root, in binary so that line breaks stay as
// they are. The registry lives in registry.txt in that root, and the tests show both how it is
// parsed and how it is rewritten. HostRead gives an empty string for a file it can't open, so a
// missing file shows up as a failed comparison.
std::string HostRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the file or replaces its content, but makes no folders, so the parent must exist. A
// failed write isn't reported here and only shows when the test reads the file.
void HostWrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SystemRootTest, WindowsPathsMapOntoTheRootsDriveFolders) {
  TestSystem machine;
  ASSERT_TRUE(machine.PutFile("C:\\Windows\\pxisys.ini", "[System]\r\n"));
  EXPECT_EQ("[System]\r\n", HostRead(machine.root() + "/c/Windows/pxisys.ini"));
  // Drive D: exists once the root has a folder d. Only that folder is made here; the PXI folder
  // below it is left to PutFile.
  mkdir((machine.root() + "/d").c_str(), 0755);
  // The later read of D:\PXI\.\..\..\PXI\x.txt reaches this file: the first ".." leads to the
  // drive's root, the second stays there, and PXI\x.txt follows.
  ASSERT_TRUE(machine.PutFile("d:\\PXI\\x.txt", "d"));
  EXPECT_EQ("d", HostRead(machine.root() + "/d/PXI/x.txt"));
  // A path without a drive is on C:; "." and ".." are resolved by name.
  EXPECT_EQ("d", machine.ReadFile("D:\\PXI\\.\\..\\..\\PXI\\x.txt").value_or(""));
  EXPECT_EQ("[System]\r\n", machine.ReadFile("\\Windows\\pxisys.ini").value_or(""));
  // Trailing dots and spaces of a name are dropped, as Windows does.
  EXPECT_EQ("d", machine.ReadFile("D:\\PXI\\x.txt. ").value_or(""));
  // A drive the machine lacks.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("E:\\x.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST(SystemRootTest, RootIsReadOnEveryCall) {
  TestSystem first;
  ASSERT_TRUE(first.PutFile("C:\\Windows\\which.txt", "first"));
  {
    // While this machine lives, its root is the current one, so the file of the first isn't found.
    // The read after the block shows that the first root is current again once this one is
    // destroyed.
    TestSystem second;
    EXPECT_FALSE(second.Exists("C:\\Windows\\which.txt"));
  }
  EXPECT_EQ("first", first.ReadFile("C:\\Windows\\which.txt").value_or(""));
  const std::string root = first.root();
  // Without a root no drive exists, so even C:\Windows fails with the path error and not the file
  // error.
  unsetenv("KOPXIE_SYSTEM_ROOT");
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\Windows"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  // The variable belongs to the whole process, so it is put back before the machine ends and other
  // tests run.
  setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);
}

TEST(SystemRootTest, HostPathsAndRelativePaths) {
  TestSystem machine;
  const std::string host = machine.root() + "/c/Windows/host.txt";
  HostWrite(host, "host");
  EXPECT_EQ("host", machine.ReadFile(host).value_or(""));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // A relative Windows path starts at the host's working directory: from the folder c,
  // WINDOWS\Host.TXT finds Windows/host.txt whatever the case of the names.
  ASSERT_EQ(0, chdir((machine.root() + "/c").c_str()));
  EXPECT_EQ("host", machine.ReadFile("WINDOWS\\Host.TXT").value_or(""));
  // The working directory is shared by the process. The read above uses EXPECT, not ASSERT, so
  // this line runs even when it fails.
  EXPECT_EQ(0, chdir(cwd));
}

TEST(SystemRootTest, ReadOnlyIsTheAbsenceOfWritePermissions) {
  TestSystem machine;
  ASSERT_TRUE(machine.PutFile("C:\\Windows\\ro.ini", "ro"));
  ASSERT_TRUE(machine.SetReadOnly("C:\\Windows\\ro.ini", true));
  struct stat st;
  ASSERT_EQ(0, stat((machine.root() + "/c/Windows/ro.ini").c_str(), &st));
  // Read-only takes the write bit from owner, group and others alike. Clearing it needs to give
  // back only the owner's, which is what the last check asks for.
  EXPECT_EQ(0u, st.st_mode & 0222);
  ASSERT_TRUE(machine.SetReadOnly("C:\\Windows\\ro.ini", false));
  ASSERT_EQ(0, stat((machine.root() + "/c/Windows/ro.ini").c_str(), &st));
  EXPECT_NE(0u, st.st_mode & S_IWUSR);
}

TEST(RegistryFileTest, ReadsEveryForm) {
  TestSystem machine;
  // Backslashes stand single in the file, and a quote inside a string is doubled. Spaces around
  // the equals sign and after a comma are allowed, and @ names the default value. The second
  // section is the same key with the root key spelled out and in another case, so Later joins the
  // values above it.
  HostWrite(machine.root() + "/registry.txt",
            "; a comment\n"
            "# another\n"
            "[SOFTWARE\\Acme\\Widget]\n"
            "\"Path\" = sz:\"C:\\Program Files\\Acme \"\"PXI\"\"\"\n"
            "@=sz:\"default\"\n"
            "\"Expand\"=expand_sz:\"%SystemRoot%\\x\"\n"
            "\"List\"=multi_sz:\"one\", \"two\"\n"
            "\"Hex\"=dword:0x1A\n"
            "\"Dec\"=dword:26\n"
            "\"Big\"=qword:0x0102030405060708\n"
            "\"Blob\"=binary:00 01 ff\n"
            "\"Raw\"=hex(1):41,00,00,00\n"
            "\"Broken\"=dword:banana\n"
            "[HKEY_LOCAL_MACHINE\\software\\acme\\widget]\n"
            "\"Later\"=sz:\"same key\"\n");
  // Expected bytes as the ANSI call returns them. Raw holds UTF-16 in the file, so 41,00,00,00 is
  // the letter A and a terminator and comes back as 2 bytes.
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Path", REG_SZ, std::string("C:\\Program Files\\Acme \"PXI\"\0", 28)},
      {"", REG_SZ, std::string("default\0", 8)},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 15)},
      {"List", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
      {"Hex", REG_DWORD, std::string("\x1A\0\0\0", 4)},
      {"Dec", REG_DWORD, std::string("\x1A\0\0\0", 4)},
      {"Big", REG_QWORD, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
      {"Blob", REG_BINARY, std::string("\x00\x01\xFF", 3)},
      {"Raw", REG_SZ, std::string("A\0", 2)},
      {"Later", REG_SZ, std::string("same key\0", 9)},
  };
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme\\Widget", 0, KEY_READ, &key));
  for (const Case& c : cases) {
    BYTE buffer[64];
    DWORD size = sizeof buffer, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type, buffer, &size))
        << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(buffer), size)) << c.name;
  }
  // A line that can't be parsed loses only its own value; Later, which follows it, was read above.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegQueryValueExA(key, "Broken", nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(key);
}

TEST(RegistryFileTest, ChangesRewriteTheFileInItsPlainForm) {
  TestSystem machine;
  ASSERT_TRUE(machine.SetRegistryString("SOFTWARE\\Acme", "Name", "Ger\xE4t \"1\""));
  ASSERT_TRUE(
      machine.SetRegistryString("SOFTWARE\\Acme", "List", std::string("a\0b", 3), REG_MULTI_SZ));
  ASSERT_TRUE(machine.SetRegistryDword("SOFTWARE\\Acme", "Count", 26));
  ASSERT_TRUE(machine.SetRegistryValue("SOFTWARE\\Acme", "Blob", REG_BINARY, "\x01\xAB"));
  // Six characters without a terminator. The quoted form implies one, so this value is written as
  // hex(1) with its 12 UTF-16 bytes.
  ASSERT_TRUE(machine.SetRegistryValue("SOFTWARE\\Acme", "Odd", REG_SZ, "no end"));
  ASSERT_TRUE(machine.SetRegistryString("SOFTWARE\\Acme\\Sub", "", "default"));
  // The value vanishes from the file; the others keep the order in which they were set.
  ASSERT_TRUE(machine.DeleteRegistryValue("SOFTWARE\\Acme", "Count"));
  EXPECT_EQ(
      "; Registry of this system root (HKEY_LOCAL_MACHINE). Format: docs/system-root.md.\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme]\n"
      "\"Name\"=sz:\"Ger\xC3\xA4t \"\"1\"\"\"\n"
      "\"List\"=multi_sz:\"a\",\"b\"\n"
      "\"Blob\"=binary:01 ab\n"
      "\"Odd\"=hex(1):6e,00,6f,00,20,00,65,00,6e,00,64,00\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\Sub]\n"
      "@=sz:\"default\"\n",
      HostRead(machine.root() + "/registry.txt"));
}

TEST(RegistryFileTest, SystemCodePageComesFromTheRegistry) {
  TestSystem machine;
  // The code page of a machine whose registry doesn't set one.
  EXPECT_EQ(1252u, GetACP());
  ASSERT_TRUE(machine.SetRegistryString("SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP",
                                        "65001"));
  EXPECT_EQ(65001u, GetACP());
  WCHAR out[4];
  SetLastError(0);
  // The new code page applies at once. In UTF-8 a lone E4 only begins a longer sequence, so the
  // strict flag makes the call fail, while C3 A4 is one whole character, U+00E4.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xE4", 1, out, 4));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
  EXPECT_EQ(1, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xC3\xA4", 2, out, 4));
  EXPECT_EQ(0xE4, out[0]);
}

TEST(RegistryFileTest, DeletedKeyReportsKeyDeleted) {
  TestSystem machine;
  ASSERT_TRUE(machine.SetRegistryString("SOFTWARE\\Acme\\Gone", "v", "x"));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme\\Gone", 0, KEY_READ, &key));
  // Refused because the key still has the subkey Gone; keys are deleted from the bottom up.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme\\Gone"));
  // The handle was opened before the deletion. It stays a handle that must be closed, but queries
  // through it report the deleted key.
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(key);
  // The parent stays.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", 0, KEY_READ, &key));
  RegCloseKey(key);
}

}  // namespace

#endif
