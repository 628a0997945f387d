#pragma once
// pxiconf as a user runs it: the fixture of the tool's suites. Each test gets a scratch folder;
// Run starts the built tool in it, as a shell would, and collects its exit status and output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pxiconf/json_check.h"

namespace pxiconftest {

namespace fs = std::filesystem;

struct Result {
  int exit = -1;  // the exit status, or -1 when a signal ended the process
  int signal = 0;
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class PxiconfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxiconf-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    dir_ = buffer.data();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs pxiconf with `args` (and `env` assignments) in the test's folder.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::string command = "cd " + ShellQuote(dir_) + " && exec env -u KOPXIE_SYSTEM_ROOT";
    for (const std::string& e : env)
      command += " " + ShellQuote(e);
    command += " " + ShellQuote(PXICONF_EXE);
    for (const std::string& a : args)
      command += " " + ShellQuote(a);
    command += " >" + ShellQuote(dir_ + "/.out") + " 2>" + ShellQuote(dir_ + "/.err");
    int status = std::system(command.c_str());
    Result r;
    if (WIFEXITED(status))
      r.exit = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      r.signal = WTERMSIG(status);
    r.out = ReadAll(dir_ + "/.out");
    r.err = ReadAll(dir_ + "/.err");
    return r;
  }
  // pxiconf --root ROOT args..., which must succeed.
  std::string Ok(const std::string& root, std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root});
    Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << "pxiconf " << args[2] << "\n" << r.out << r.err;
    return r.out;
  }
  std::string Init(const std::string& sample) {
    std::string root = dir_ + "/" + sample;
    Result r = Run({"init", root, "--sample", sample});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    return root;
  }

  static std::vector<std::string> Samples() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(PXICONF_TEST_SAMPLES))
      if (e.is_directory())
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

}  // namespace pxiconftest
