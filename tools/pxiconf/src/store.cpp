/*
 * Keeps the host's object database in an SQLite file, read as a whole and written as a whole. Open
 * for writing starts a transaction at once, Load reads the objects under that lock, and Save
 * replaces all rows and commits; Close or the destructor rolls back what was not committed. All
 * methods share the handle, the transaction flag and the last error. Failures go through Fail or
 * Exec to FailWith, which records a kind and a text and returns false, so callers pass the false
 * on. BindValue and ReadValue are a pair: a change to how one stores a type needs the same change
 * in the other.
 */
#include "store.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace pxiconf {

namespace {

// IF NOT EXISTS lets this run at each opening for writing. The `value` column has no declared type
// on purpose of storage: SQLite then keeps what was bound, so a string "12" stays text and is not
// made a number.
const char kSchemaSql[] =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS objects(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
    " class TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS attributes(seq INTEGER NOT NULL, attr INTEGER NOT NULL,"
    " type INTEGER NOT NULL, value, PRIMARY KEY(seq, attr));";

// A prepared statement released on every path.
class Statement {
 public:
  Statement() = default;
  // SQLite refuses to close a connection that still has statements, so early returns must release
  // them too.
  ~Statement() {
    if (stmt_)
      sqlite3_finalize(stmt_);
  }
  // A copy would finalize the same handle a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // Call it once per object, or again after Finalize: it overwrites `stmt_` without releasing an
  // earlier statement.
  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  // Releases the statement; the result of its last step (SQLITE_OK when that was fine).
  int Finalize() {
    int rc = sqlite3_finalize(stmt_);
    // Keeps the destructor from finalizing the statement again.
    stmt_ = nullptr;
    return rc;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

eStoreError KindOf(int code) {
  // Open turns extended codes on, and these carry the primary code in the low byte:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY. Without the mask such codes
  // would fall to kOther.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return eStoreError::kLocked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return eStoreError::kDamaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return eStoreError::kReadOnly;
    case SQLITE_FULL:
      return eStoreError::kFull;
    default:
      return eStoreError::kOther;
  }
}

// NULL reads as an empty string. The length is asked for after the text, since the conversion to
// text can change it, and it keeps zero bytes inside the value.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
              : std::string();
}

// Splits at runs of white space. Empty text gives no words, so an empty array comes back from the
// file as an empty array.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    words.push_back(w);
  return words;
}

// Binds the value of one attribute to parameter 4 of the insert statement; SQLite's result.
int BindValue(sqlite3_stmt* stmt, const zvshost::Value& v) {
  using zvshost::AttrType;
  switch (v.type) {
    case AttrType::kI32:
      return sqlite3_bind_int64(stmt, 4, v.i32);
    case AttrType::kU32:
      // The 64-bit call keeps values above 2147483647 positive in the file.
      return sqlite3_bind_int64(stmt, 4, v.u32);
    case AttrType::kString: {
      std::string utf8 = zvshost::Utf8FromUtf16(v.text);
      // The round trip decides the form: text that does not come back identical is stored as raw
      // units instead, so nothing is lost.
      if (zvshost::Utf16FromUtf8(utf8) == v.text) {
        return sqlite3_bind_text(stmt, 4, utf8.c_str(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT);
      }
      std::string bytes;
      // Low byte first, whatever the machine: the unit 0x20AC becomes the bytes AC 20.
      for (char16_t c : v.text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      // SQLITE_TRANSIENT makes SQLite take its own copy. The buffer dies when this function
      // returns, before the statement is stepped.
      return sqlite3_bind_blob(stmt, 4, bytes.data(), static_cast<int>(bytes.size()),
                               SQLITE_TRANSIENT);
    }
    case AttrType::kReference:
    case AttrType::kGuid: {
      std::string text = zvshost::GuidText(v.guid);
      return sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    case AttrType::kU32Array: {
      std::string text;
      // The blank goes before each number but the first: {3, 5} gives "3 5".
      for (uint32_t n : v.u32s)
        text += (text.empty() ? "" : " ") + std::to_string(n);
      return sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    case AttrType::kReferenceArray: {
      std::string text;
      for (const GUID& g : v.refs)
        text += (text.empty() ? "" : " ") + zvshost::GuidText(g);
      return sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
    }
  }
  // Reached when no case matched. Save treats it like a failed bind and gives up before the
  // commit.
  return SQLITE_MISUSE;
}

// The value of column `column` as an attribute of `type`; false when it does not read.
bool ReadValue(sqlite3_stmt* stmt, int column, zvshost::AttrType type, zvshost::Value* out) {
  using zvshost::AttrType;
  // Filled as a local and moved to `*out` at the end, so a failed read leaves the caller's value
  // as it was.
  zvshost::Value v = zvshost::Value::Default(type);
  switch (type) {
    case AttrType::kI32:
      v.i32 = static_cast<int32_t>(sqlite3_column_int64(stmt, column));
      break;
    case AttrType::kU32:
      v.u32 = static_cast<uint32_t>(sqlite3_column_int64(stmt, column));
      break;
    case AttrType::kString:
      // The storage class tells the two string forms apart, and must be asked for before a text
      // call converts the column.
      if (sqlite3_column_type(stmt, column) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
        int n = sqlite3_column_bytes(stmt, column);
        // Takes two bytes per unit, the reverse of BindValue: AC 20 becomes 0x20AC. The bound i +
        // 1 < n keeps the read inside a blob of odd length.
        for (int i = 0; i + 1 < n; i += 2)
          v.text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
      } else {
        v.text = zvshost::Utf16FromUtf8(ColumnText(stmt, column));
      }
      break;
    case AttrType::kReference:
    case AttrType::kGuid:
      if (!zvshost::ParseGuid(ColumnText(stmt, column), &v.guid))
        return false;
      break;
    case AttrType::kU32Array:
      for (const std::string& w : Words(ColumnText(stmt, column)))
        v.u32s.push_back(static_cast<uint32_t>(std::strtoul(w.c_str(), nullptr, 10)));
      break;
    case AttrType::kReferenceArray:
      for (const std::string& w : Words(ColumnText(stmt, column))) {
        GUID g;
        if (!zvshost::ParseGuid(w, &g))
          return false;
        v.refs.push_back(g);
      }
      break;
  }
  *out = std::move(v);
  return true;
}

}  // namespace

Store::~Store() {
  // Nothing can be reported from here: an unfinished transaction is rolled back (closing would
  // do that as well), and a file that does not close stays open until the process ends.
  if (db_) {
    if (inTransaction_)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
}

// Returns false so that a caller can record the error and leave in one statement.
bool Store::FailWith(eStoreError kind, const std::string& what) {
  kind_ = kind;
  error_ = what;
  return false;
}

// Call it right after the failing call, because sqlite3_errmsg describes the latest one on the
// connection. Without a handle, as when opening ran out of memory, the text comes from the code
// alone.
bool Store::Fail(int code, const std::string& what) {
  std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  eStoreError kind = KindOf(code);
  if (kind == eStoreError::kDamaged)
    return FailWith(kind, "the host database " + path_ + " is damaged (" + detail + ")");
  return FailWith(kind, what + ": " + detail);
}

bool Store::Exec(const char* sql, const std::string& what) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK)
    return true;
  // Copied before the free below, since the message belongs to SQLite.
  std::string detail = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  eStoreError kind = KindOf(rc);
  if (kind == eStoreError::kDamaged)
    return FailWith(kind, "the host database " + path_ + " is damaged (" + detail + ")");
  return FailWith(kind, what + ": " + detail);
}

// Calls `row` for each result row. When `row` returns false the reading stops at once, and `row`
// itself must have recorded the error, as none is added here.
bool Store::ReadRows(const char* sql, const std::string& what,
                     const std::function<bool(sqlite3_stmt*)>& row) {
  Statement stmt;
  int rc = stmt.Prepare(db_, sql);
  if (rc != SQLITE_OK)
    return Fail(rc, what);
  for (;;) {
    rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
      break;
    // A step that is neither a row nor the end is an error; taking it for the end would pass off a
    // partial table as a whole one.
    if (rc != SQLITE_ROW)
      return Fail(rc, what);
    if (!row(stmt.get()))
      return false;
  }
  rc = stmt.Finalize();
  return rc == SQLITE_OK || Fail(rc, what);
}

// Expects that no file is open yet, since `db_` is overwritten. After most failures SQLite still
// hands back a handle, which stays in `db_` for the message and for closing.
bool Store::Open(const std::string& path, bool forWriting, bool rollBack) {
  path_ = path;
  int flags = forWriting ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
              : rollBack ? SQLITE_OPEN_READWRITE
                         : SQLITE_OPEN_READONLY;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK)
    return Fail(rc, "cannot open the host database " + path);
  // Extended codes tell a read-only file from a journal that cannot be rolled back.
  rc = sqlite3_extended_result_codes(db_, 1);
  if (rc != SQLITE_OK)
    return Fail(rc, "cannot open the host database " + path);
  // A program other than pxiconf holding the file gets as long as a command waits for the lock
  // of the root.
  rc = sqlite3_busy_timeout(db_, kBusyWaitMs);
  if (rc != SQLITE_OK)
    return Fail(rc, "cannot open the host database " + path);
  if (!forWriting)
    return true;
  // SQLite may open a write-protected file for reading and still report success, so the mode it
  // really got is checked.
  if (sqlite3_db_readonly(db_, "main") == 1)
    return FailWith(eStoreError::kReadOnly,
                    "the host database " + path + " cannot be written (the file is read-only)");
  // Must come before BEGIN: SQLite does not change these two settings inside a transaction.
  if (!Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;",
            "cannot set up the host database " + path))
    return false;
  // IMMEDIATE takes the write lock now and not at the first write, so no other writer can change
  // the file between Load and Save.
  if (!Exec("BEGIN IMMEDIATE", "cannot lock the host database " + path))
    return false;
  // Set once BEGIN has worked; from here Close and the destructor roll back. The tables are
  // created inside the transaction too, so a first run that saves nothing leaves none behind.
  inTransaction_ = true;
  return Exec(kSchemaSql, "cannot create the tables of the host database " + path);
}

bool Store::Load(zvshost::Database* db) {
  const std::string reading = "cannot read the host database " + path_;
  // A database opened for reading only may predate its tables (a root without commands yet).
  int tables = 0;
  if (!ReadRows("SELECT count(*) FROM sqlite_master WHERE name = 'objects'", reading,
                [&](sqlite3_stmt* stmt) {
                  tables = sqlite3_column_int(stmt, 0);
                  return true;
                }))
    return false;
  // No tables counts as an empty database: success, with `db` untouched.
  if (tables == 0)
    return true;
  // A damaged page in a part that the reads below do not visit (an index, the free list) is
  // found here, before a writer builds on it.
  std::vector<std::string> problems;
  if (!ReadRows("PRAGMA quick_check", reading, [&](sqlite3_stmt* stmt) {
        // One result row can hold several lines, so each is split and its lines are judged singly.
        std::istringstream report(ColumnText(stmt, 0));
        // A report may start with a line that names the database ("*** in database main ***").
        for (std::string line; std::getline(report, line);)
          if (line != "ok" && !line.empty())
            problems.push_back(line);
        return true;
      }))
    return false;
  // The heading is dropped only if something follows it; alone, it must stay, or the damage would
  // go unreported. A heading and two problems give the first problem and "; 1 more problems".
  if (problems.size() > 1 && problems.front().rfind("***", 0) == 0)
    problems.erase(problems.begin());
  if (!problems.empty())
    return FailWith(
        eStoreError::kDamaged,
        "the host database " + path_ + " is damaged (" + problems.front() +
            (problems.size() > 1 ? "; " + std::to_string(problems.size() - 1) + " more problems"
                                 : std::string()) +
            ")");
  uint32_t nextSerial = 1;
  if (!ReadRows("SELECT key, value FROM meta", reading, [&](sqlite3_stmt* stmt) {
        std::string key = ColumnText(stmt, 0);
        std::string value = ColumnText(stmt, 1);
        // Checked before any object is read, so that rows of an unknown format are not
        // interpreted.
        if (key == "format" && value != "1")
          return FailWith(eStoreError::kFormat,
                          "the host database " + path_ + " has format " + value +
                              ", which this pxiconf does not know (it writes format 1)");
        if (key == "next_serial")
          nextSerial = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        return true;
      }))
    return false;
  // Prepared once and run again for each object, with the object's `seq` as its parameter.
  Statement attributes;
  int rc = attributes.Prepare(
      db_, "SELECT attr, type, value FROM attributes WHERE seq = ? ORDER BY attr");
  if (rc != SQLITE_OK)
    return Fail(rc, reading);
  auto readObject = [&](sqlite3_stmt* objects) {
    zvshost::Object object;
    std::string idText = ColumnText(objects, 1);
    std::string classText = ColumnText(objects, 2);
    if (!zvshost::ParseGuid(idText, &object.id) || !zvshost::ParseGuid(classText, &object.classId))
      return FailWith(eStoreError::kDamaged, "the host database " + path_ +
                                                 " is damaged: it holds an object with a "
                                                 "malformed identifier (" +
                                                 idText + " of class " + classText + ")");
    // A statement that has been stepped must be reset before it takes a new parameter, or the bind
    // fails.
    int step = sqlite3_reset(attributes.get());
    if (step == SQLITE_OK)
      step = sqlite3_bind_int64(attributes.get(), 1, sqlite3_column_int64(objects, 0));
    if (step != SQLITE_OK)
      return Fail(step, reading);
    for (;;) {
      step = sqlite3_step(attributes.get());
      if (step == SQLITE_DONE)
        break;
      if (step != SQLITE_ROW)
        return Fail(step, reading);
      uint32_t attr = static_cast<uint32_t>(sqlite3_column_int64(attributes.get(), 0));
      auto type = static_cast<zvshost::AttrType>(sqlite3_column_int64(attributes.get(), 1));
      zvshost::Value value;
      if (!ReadValue(attributes.get(), 2, type, &value))
        return FailWith(eStoreError::kDamaged,
                        "the host database " + path_ +
                            " is damaged: it holds an unreadable value of attribute " +
                            std::to_string(attr) + " of object " + idText);
      object.attributes[attr] = std::move(value);
    }
    // Inserted with all its attributes in place, as Insert can refuse the object.
    zvshost::Status status = db->Insert(std::move(object));
    if (!status.ok())
      return FailWith(eStoreError::kDamaged, "the host database " + path_ +
                                                 " is damaged: it holds object " + idText +
                                                 " that the host's schema refuses: " + status.what);
    return true;
  };
  // The order by `seq` hands the objects to `db` in the order Save wrote them.
  if (!ReadRows("SELECT seq, id, class FROM objects ORDER BY seq", reading, readObject))
    return false;
  // Finalized by hand, because the destructor would drop the result.
  rc = attributes.Finalize();
  if (rc != SQLITE_OK)
    return Fail(rc, reading);
  // Raises the serial but does not lower it: with 7 stored and `db` already at 9, it stays at 9.
  if (nextSerial > db->nextSerial())
    db->setNextSerial(nextSerial);
  return true;
}

bool Store::KillDuringSaveRequested() {
  const char* v = std::getenv("PXICONF_TEST_KILL_DURING_SAVE");
  // A variable that is set but empty counts as not set.
  return v && *v;
}

// Works once per Open, as the commit ends the transaction. On failure the transaction stays open
// and half written, for Close or the destructor to roll back.
bool Store::Save(const std::vector<zvshost::Object>& objects, uint32_t nextSerial) {
  if (!inTransaction_)
    return FailWith(eStoreError::kOther, "the host database was not opened for writing");
  const std::string writing = "cannot write the host database " + path_;
  // The old rows are deleted inside the transaction, so a rollback brings them back.
  if (!Exec("DELETE FROM attributes; DELETE FROM objects; DELETE FROM meta;", writing))
    return false;
  Statement insertObject, insertAttr, insertMeta;
  int rc = insertObject.Prepare(db_, "INSERT INTO objects(seq, id, class) VALUES(?, ?, ?)");
  if (rc == SQLITE_OK)
    rc = insertAttr.Prepare(db_,
                            "INSERT INTO attributes(seq, attr, type, value) VALUES(?, ?, ?, ?)");
  if (rc == SQLITE_OK)
    rc = insertMeta.Prepare(db_, "INSERT INTO meta(key, value) VALUES(?, ?)");
  if (rc != SQLITE_OK)
    return Fail(rc, writing);
  // One statement's run: reset, bind, step to its end.
  auto run = [&](sqlite3_stmt* stmt, const std::function<int()>& bind) {
    int result = sqlite3_reset(stmt);
    // A reset keeps the old parameters; clearing them stops a value of the previous row from
    // slipping into this one.
    if (result == SQLITE_OK)
      result = sqlite3_clear_bindings(stmt);
    if (result == SQLITE_OK)
      result = bind();
    if (result == SQLITE_OK) {
      // An INSERT yields no rows, so a good run ends with SQLITE_DONE at the first step.
      result = sqlite3_step(stmt);
      if (result == SQLITE_DONE)
        return true;
    }
    return Fail(result, writing);
  };
  bool killHalfway = KillDuringSaveRequested();
  int64_t seq = 0;
  for (const zvshost::Object& o : objects) {
    // `seq` still counts the objects written: with 5 objects the kill comes at 2, before the
    // third. SIGKILL runs no destructors, so no ROLLBACK is sent. An empty list does not get here.
    if (killHalfway && seq == static_cast<int64_t>(objects.size() / 2)) {
      // The test hook: the transaction is open and half written.
      kill(getpid(), SIGKILL);
    }
    // Numbers start at 1 and are given anew at each save, so `seq` is a position and not a lasting
    // identity.
    ++seq;
    std::string id = zvshost::GuidText(o.id);
    std::string cls = zvshost::GuidText(o.classId);
    if (!run(insertObject.get(), [&] {
          int rc = sqlite3_bind_int64(insertObject.get(), 1, seq);
          if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(insertObject.get(), 2, id.c_str(), -1, SQLITE_TRANSIENT);
          if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(insertObject.get(), 3, cls.c_str(), -1, SQLITE_TRANSIENT);
          return rc;
        }))
      return false;
    for (const auto& [attr, value] : o.attributes) {
      // C++17 does not let a lambda capture structured bindings by default, hence the named
      // captures.
      if (!run(insertAttr.get(), [&, attr = attr, &value = value] {
            int rc = sqlite3_bind_int64(insertAttr.get(), 1, seq);
            if (rc == SQLITE_OK)
              rc = sqlite3_bind_int64(insertAttr.get(), 2, attr);
            if (rc == SQLITE_OK)
              rc = sqlite3_bind_int64(insertAttr.get(), 3, static_cast<int64_t>(value.type));
            // BindValue fills parameter 4, so `value` must stay the fourth placeholder of this
            // INSERT.
            if (rc == SQLITE_OK)
              rc = BindValue(insertAttr.get(), value);
            return rc;
          }))
        return false;
    }
  }
  // Load accepts no other format than "1"; the two places have to change together.
  const std::pair<const char*, std::string> meta[] = {{"format", "1"},
                                                      {"next_serial", std::to_string(nextSerial)}};
  for (const auto& [key, value] : meta) {
    if (!run(insertMeta.get(), [&, key = key, &value = value] {
          int rc = sqlite3_bind_text(insertMeta.get(), 1, key, -1, SQLITE_TRANSIENT);
          if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(insertMeta.get(), 2, value.c_str(), -1, SQLITE_TRANSIENT);
          return rc;
        }))
      return false;
  }
  // Finalized before COMMIT, so that a late error is seen while the transaction can still be
  // rolled back.
  for (Statement* stmt : {&insertObject, &insertAttr, &insertMeta}) {
    rc = stmt->Finalize();
    if (rc != SQLITE_OK)
      return Fail(rc, writing);
  }
  if (!Exec("COMMIT", "cannot commit the host database " + path_))
    return false;
  // Cleared after a successful COMMIT only; if that fails, the flag still makes Close roll back.
  inTransaction_ = false;
  return true;
}

// With nothing open this succeeds, so a second call does no harm. A failed ROLLBACK still makes
// the result false when the file then closes.
bool Store::Close() {
  if (!db_)
    return true;
  bool ok = true;
  if (inTransaction_) {
    // Closing rolls back as well; a failed ROLLBACK is reported, and the file closed anyway.
    ok = Exec("ROLLBACK", "cannot roll back the host database " + path_);
    inTransaction_ = false;
  }
  int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) {
    db_ = nullptr;
    return ok;
  }
  // `db_` is kept, so the destructor tries to close once more. The text comes from the code
  // through sqlite3_errstr.
  return FailWith(KindOf(rc),
                  "cannot close the host database " + path_ + ": " + sqlite3_errstr(rc));
}

// Gives the list in the form Save takes: whole objects, where `db.Objects()` lists pointers.
std::vector<zvshost::Object> Snapshot(const zvshost::Database& db) {
  std::vector<zvshost::Object> objects;
  for (const zvshost::Object* o : db.Objects())
    objects.push_back(*o);
  return objects;
}

}  // namespace pxiconf
