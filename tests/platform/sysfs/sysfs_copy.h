#pragma once
// A scratch copy of the two-chassis sysfs fixture (tests/sysfs/two-chassis/sys) to break or
// extend, removed again at the end of the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sysfstest {

namespace fs = std::filesystem;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

inline const std::string kFixture = KOPXIE_SYSFS_FIXTURE;
// The description string of the fixture, written by hand.
inline const std::string kDescription = ReadText(kFixture + "/description.txt");

// A copy of the fixture's sysfs, to break.
class SysfsCopy {
 public:
  SysfsCopy() {
    std::string pattern = (fs::temp_directory_path() / "kopxie-sysfs-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::copy(kFixture + "/sys", dir_ + "/sys",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  ~SysfsCopy() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string root() const { return dir_ + "/sys"; }
  // The folder a function's link leads to.
  std::string Folder(const std::string& address) const {
    return fs::canonical(root() + "/bus/pci/devices/" + address).string();
  }
  std::string Link(const std::string& name) const { return root() + "/bus/pci/devices/" + name; }
  // A new function below `parentFolder` with its link, as the kernel adds one.
  void AddFunction(const std::string& parentFolder, const std::string& address,
                   const std::string& ids = "0x5e6f\n", const std::string& cls = "0x118000\n") {
    std::string folder = parentFolder + "/" + address;
    fs::create_directories(folder);
    Write(folder + "/vendor", ids);
    Write(folder + "/device", "0x9001\n");
    Write(folder + "/class", cls);
    fs::create_symlink(fs::relative(folder, root() + "/bus/pci/devices"), Link(address));
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  std::string dir_;
};

}  // namespace sysfstest
