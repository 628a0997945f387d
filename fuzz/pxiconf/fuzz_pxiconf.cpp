// pxiconf's own readers: the host database loader, the hardware profile reader ("hw show") and
// lint. The input is up to six parts ("\n#file\n" between them, itself an ignored line):
// pxisys.ini, pxiesys.ini, sbconfig.ini, one chassis description, the hardware profile, and
// the rows of the host database, one per line:
//   o <seq> <id> <class>                  an object
//   a <seq> <attr> <type> <value>         an attribute; value "i:<n>" an integer, "x:<hex>" a
//                                         blob, anything else a text
//   m <key> <value>                       a meta entry
// Oracles: lint and hw show answer with their exit codes (or a Failure) and change no file; a
// database that loads is saved into another file and loads from there as the same objects with
// the same next serial (a round trip through the writer).
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "common.h"
#include "common/fuzz_system.h"
#include "store.h"
#include "zvshost/host.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pxiconf: %s\n", what);
    std::abort();
  }
}

const char* const kFiles[] = {"c/Windows/pxisys.ini", "c/Windows/pxiesys.ini", "c/PXI/sbconfig.ini",
                              "c/PXI/Chassis/a.ini", "c/ko-rt/pxistack/hardware.ini"};
constexpr size_t kParts = 6;

std::string ReadAll(const std::string& path) {
  std::string text;
  pxiconf::ReadFileText(path, &text);
  return text;
}

// Builds the database file from the rows; false when SQLite refuses the file itself.
void MakeDatabase(const std::string& path, std::string_view rows) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
  sqlite3_exec(db,
               "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
               "CREATE TABLE objects(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
               " class TEXT NOT NULL);"
               "CREATE TABLE attributes(seq INTEGER NOT NULL, attr INTEGER NOT NULL,"
               " type INTEGER NOT NULL, value, PRIMARY KEY(seq, attr));"
               "BEGIN",
               nullptr, nullptr, nullptr);
  std::istringstream lines{std::string(rows)};
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line) && ++count <= 64) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    sqlite3_stmt* stmt = nullptr;
    if (kind == "o") {
      long long seq = 0;
      std::string id, cls;
      words >> seq >> id >> cls;
      sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO objects VALUES(?,?,?)", -1, &stmt, nullptr);
      sqlite3_bind_int64(stmt, 1, seq);
      sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 3, cls.c_str(), -1, SQLITE_TRANSIENT);
    } else if (kind == "a") {
      long long seq = 0, attr = 0, type = 0;
      std::string value;
      words >> seq >> attr >> type;
      std::getline(words, value);
      if (!value.empty() && value[0] == ' ')
        value.erase(0, 1);
      sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO attributes VALUES(?,?,?,?)", -1, &stmt,
                         nullptr);
      sqlite3_bind_int64(stmt, 1, seq);
      sqlite3_bind_int64(stmt, 2, attr);
      sqlite3_bind_int64(stmt, 3, type);
      if (value.compare(0, 2, "i:") == 0) {
        sqlite3_bind_int64(stmt, 4, std::strtoll(value.c_str() + 2, nullptr, 0));
      } else if (value.compare(0, 2, "x:") == 0) {
        std::string blob;
        for (size_t i = 2; i + 1 < value.size(); i += 2)
          blob += static_cast<char>(std::strtol(value.substr(i, 2).c_str(), nullptr, 16));
        sqlite3_bind_blob(stmt, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_text(stmt, 4, value.c_str(), -1, SQLITE_TRANSIENT);
      }
    } else if (kind == "m") {
      std::string key, value;
      words >> key;
      std::getline(words, value);
      if (!value.empty() && value[0] == ' ')
        value.erase(0, 1);
      sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta VALUES(?,?)", -1, &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (stmt != nullptr) {
      sqlite3_step(stmt);
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  Check(sqlite3_close(db) == SQLITE_OK, "sqlite3_close");
}

bool SameObjects(const std::vector<zvshost::Object>& a, const std::vector<zvshost::Object>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i].id, &b[i].id, sizeof(GUID)) != 0 ||
        std::memcmp(&a[i].classId, &b[i].classId, sizeof(GUID)) != 0 ||
        a[i].attributes != b[i].attributes)
      return false;
  }
  return true;
}

void Loader(const std::string& root, std::string_view rows) {
  const std::string first = root + "/pxiconf.db";
  const std::string second = root + "/copy.db";
  MakeDatabase(first, rows);
  zvshost::Host host;
  uint32_t serial = 0;
  std::vector<zvshost::Object> objects;
  {
    pxiconf::Store store;
    Check(store.Open(first, false), "a database file opens");
    if (!store.Load(&host.database())) {
      Check(!store.error().empty(), "a refused database says why");
      return;
    }
    objects = pxiconf::Snapshot(host.database());
    serial = host.database().nextSerial();
  }
  std::remove(second.c_str());
  {
    pxiconf::Store store;
    Check(store.Open(second, true) && store.Save(objects, serial), "a loaded database saves");
  }
  zvshost::Host again;
  pxiconf::Store store;
  Check(store.Open(second, false) && store.Load(&again.database()), "a saved database loads");
  Check(SameObjects(pxiconf::Snapshot(again.database()), objects),
        "a saved database loads as the same objects");
  Check(again.database().nextSerial() == serial, "a saved database keeps its next serial");
  std::remove(second.c_str());
}

// Runs a command; its exit code, or the Failure's.
int Run(int (*command)(const pxiconf::sInvocation&), const pxiconf::sInvocation& in) {
  int exit = 0;
  try {
    exit = command(in);
  } catch (const pxiconf::Failure& f) {
    exit = f.exit;
  }
  pxiconf::WriteOutput();
  return exit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  const std::string& root = fuzz::SystemRoot();
  static const bool folders = [&] {
    fuzz::MakeFolder(root, "c/ko-rt/pxistack");
    return true;
  }();
  (void)folders;

  const std::vector<std::string_view> parts = fuzz::SplitParts(data, size, kParts);
  std::map<std::string, std::string> before;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const std::string path = root + "/" + kFiles[i];
    std::remove(path.c_str());
    if (i < parts.size() && !parts[i].empty()) {
      fuzz::PutSystemFile(kFiles[i], reinterpret_cast<const uint8_t*>(parts[i].data()),
                          parts[i].size());
    }
    before[path] = ReadAll(path);
  }
  std::remove((root + "/pxiconf.db").c_str());

  pxiconf::sInvocation in;
  in.root = root;
  const int lint = Run(pxiconf::CmdLint, in);
  Check(lint == pxiconf::kExitOk || lint == pxiconf::kExitRefused, "lint answers 0 or 1");
  in.args = {"show"};
  const int hw = Run(pxiconf::CmdHw, in);
  Check(hw == pxiconf::kExitOk, "hw show answers 0");
  for (const auto& [path, text] : before) {
    Check(ReadAll(path) == text, "lint and hw show change no file");
  }

  Loader(root, parts.size() == kParts ? parts.back() : std::string_view());
  std::remove((root + "/pxiconf.db").c_str());
  return 0;
}
