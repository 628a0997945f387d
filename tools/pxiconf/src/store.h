#pragma once
// The host's object database kept in SQLite, in the file pxiconf.db of the system root.
//
//   meta(key, value)                 "format" = "1", "next_serial" = the next identifier serial
//   objects(seq, id, class)          seq: creation order; id and class as "{XXXXXXXX-...}"
//   attributes(seq, attr, type, value)
//       type: the host type code (1 i32, 2 u32, 4 string, 5 ref, 9 u32[], 12 refs, 16 guid)
//       value: INTEGER for i32/u32; TEXT UTF-8 for a string that survives UTF-8 (else a BLOB of
//       its UTF-16LE units); TEXT "{...}" for ref and guid; TEXT of blank-separated decimal
//       numbers for u32[] and of identifiers for refs
//
// A command reads the whole database at its start and writes it back at its end in one
// transaction, so that a command that is interrupted leaves the database exactly as the last
// finished command left it.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "zvshost/database.h"

namespace pxiconf {

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (or creates) the database file. With `forWriting`, takes the write lock at once and
  // holds it until Commit or destruction, so that two commands on one system root follow each
  // other instead of losing one's work. False with error() set.
  bool Open(const std::string& path, bool forWriting);

  // Inserts every stored object into `db` (which must be empty) and sets its next serial.
  bool Load(zvshost::Database* db);

  // Replaces the stored contents by `objects` (in their order) and commits. REQUIRES: Open
  // with forWriting.
  bool Save(const std::vector<zvshost::Object>& objects, uint32_t nextSerial);

  const std::string& error() const { return error_; }

  // Test hook: when the environment variable PXICONF_TEST_KILL_DURING_SAVE is set, Save kills
  // its own process (SIGKILL) after writing half of the objects, inside the transaction.
  static bool KillDuringSaveRequested();

 private:
  bool Exec(const char* sql);
  bool Fail(const std::string& what);

  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
  std::string path_;
  std::string error_;
};

// Every object of `db`, copied, in creation order.
std::vector<zvshost::Object> Snapshot(const zvshost::Database& db);

}  // namespace pxiconf
