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
// finished command left it. Every result of SQLite is looked at: a read that fails is never
// taken for the end of a table.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "zvshost/database.h"

namespace pxiconf {

// Why the database could not be opened, read or written.
enum class eStoreError {
  kNone,
  kLocked,    // another program holds it (SQLITE_BUSY, SQLITE_LOCKED), after the wait
  kDamaged,   // SQLITE_CORRUPT, SQLITE_NOTADB, a failed integrity check, contents that do not read
  kReadOnly,  // the file or its folder cannot be written (SQLITE_READONLY, SQLITE_PERM)
  kFull,      // the disk is full (SQLITE_FULL)
  kFormat,    // a format that this pxiconf does not know
  kOther,     // anything else (I/O error, out of memory, cannot open)
};

class Store {
 public:
  // How long a command waits for another program that holds the database.
  static constexpr int kBusyWaitMs = 10000;

  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (or creates) the database file. With `forWriting`, takes the write lock at once and
  // holds it until Commit or destruction. Without it, the file is opened for reading only,
  // unless `rollBack`: then it is opened for writing (not created), so that SQLite can roll back
  // the journal of a command that was killed while it committed. False with error() set.
  bool Open(const std::string& path, bool forWriting, bool rollBack = false);

  // Checks the whole file (PRAGMA quick_check), then inserts every stored object into `db`
  // (which must be empty) and sets its next serial.
  bool Load(zvshost::Database* db);

  // Replaces the stored contents by `objects` (in their order) and commits. REQUIRES: Open
  // with forWriting.
  bool Save(const std::vector<zvshost::Object>& objects, uint32_t nextSerial);

  // Closes the file; false (error() set) when SQLite refuses. The destructor closes too.
  bool Close();

  const std::string& error() const { return error_; }
  eStoreError errorKind() const { return kind_; }

  // Test hook: when the environment variable PXICONF_TEST_KILL_DURING_SAVE is set, Save kills
  // its own process (SIGKILL) after writing half of the objects, inside the transaction.
  static bool KillDuringSaveRequested();

 private:
  bool Exec(const char* sql, const std::string& what);
  // Records the failure `what` of a call that returned `code` (SQLite's message added).
  bool Fail(int code, const std::string& what);
  bool FailWith(eStoreError kind, const std::string& what);
  bool ReadRows(const char* sql, const std::string& what,
                const std::function<bool(sqlite3_stmt*)>& row);

  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
  std::string path_;
  std::string error_;
  eStoreError kind_ = eStoreError::kNone;
};

// Every object of `db`, copied, in creation order.
std::vector<zvshost::Object> Snapshot(const zvshost::Database& db);

}  // namespace pxiconf
