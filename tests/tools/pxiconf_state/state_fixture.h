#pragma once
// What the state suites share: pxiconf started as a process of its own (to be killed or piped),
// the files of a system root, SQLite's own view of the database, and mounts for the tests that
// need a file system of their own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pxiconf/pxiconf_fixture.h"

extern char** environ;

namespace pxiconftest {

// The files of the sample "pxie-embedded" root, as pxiconf finds them.
constexpr char kIdentFile[] = "c/Program Files/Orvane/PXI/pxiident.ini";
constexpr char kIdentFolder[] = "c/Program Files/Orvane/PXI";
constexpr char kPxiesysFile[] = "c/Windows/pxiesys.ini";

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Replaces every `from` in the file by `to`.
inline void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = ReadAll(path);
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  WriteAll(path, text);
}

// A started pxiconf: stdout and stderr go to files of the test's folder.
struct Process {
  pid_t pid = -1;
  std::string out, err;  // paths
};

inline Process Start(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& tag = "p") {
  Process p;
  p.out = dir + "/." + tag + ".out";
  p.err = dir + "/." + tag + ".err";
  std::vector<std::string> argvText = {PXICONF_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "KOPXIE_SYSTEM_ROOT=", 19) != 0)
      envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int rc = posix_spawn(&p.pid, PXICONF_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    p.pid = -1;
  return p;
}

// Waits for the process; its Result.
inline Result Finish(const Process& p) {
  Result r;
  int status = 0;
  if (p.pid < 0 || waitpid(p.pid, &status, 0) != p.pid)
    return r;
  if (WIFEXITED(status))
    r.exit = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.signal = WTERMSIG(status);
  r.out = ReadAll(p.out);
  r.err = ReadAll(p.err);
  return r;
}

// The temporary files of interrupted saves beside pxiident.ini.
inline std::vector<std::string> TempFiles(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root + "/" + kIdentFolder, ec)) {
    std::string name = e.path().filename().string();
    if (strncasecmp(name.c_str(), "ini$$", 5) == 0)
      names.push_back(name);
  }
  return names;
}

// SQLite's integrity check of the root's database, as a reader finds it: on a copy of the file
// and its journal, so that a journal left behind stays for the command under test.
inline std::string IntegrityCheck(const std::string& root, const std::string& scratch) {
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  std::string db = root + "/pxiconf.db";
  fs::copy_file(db, scratch + "/pxiconf.db", ec);
  if (fs::exists(db + "-journal"))
    fs::copy_file(db + "-journal", scratch + "/pxiconf.db-journal", ec);
  sqlite3* handle = nullptr;
  std::string result;
  if (sqlite3_open_v2((scratch + "/pxiconf.db").c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    result = std::string("cannot open: ") + sqlite3_errmsg(handle);
  } else {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
      result = std::string("cannot check: ") + sqlite3_errmsg(handle);
    } else {
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        result += (result.empty() ? "" : "\n") + std::string(text ? (const char*)text : "");
      }
      if (rc != SQLITE_DONE)
        result += std::string("\nstep: ") + sqlite3_errmsg(handle);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  fs::remove_all(scratch, ec);
  return result;
}

// A file system of its own at `dir`: a tmpfs of `bytes`, or (with `bindFrom`) a read-only view
// of that folder. Empty, or why it cannot be had (not root, no permission to mount).
inline std::string Mount(const std::string& dir, size_t bytes, const std::string& bindFrom = "") {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (bindFrom.empty()) {
    std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return std::string();
  }
  if (mount(bindFrom.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::string("cannot bind-mount a folder: ") + std::strerror(errno);
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    std::string why = std::string("cannot make a bind mount read-only: ") + std::strerror(errno);
    umount2(dir.c_str(), MNT_DETACH);
    return why;
  }
  return std::string();
}

inline void Unmount(const std::string& dir) {
  umount2(dir.c_str(), MNT_DETACH);
}

}  // namespace pxiconftest
