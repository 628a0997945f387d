#include "store.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace pxiconf {

namespace {

const char kSchemaSql[] =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS objects(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
    " class TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS attributes(seq INTEGER NOT NULL, attr INTEGER NOT NULL,"
    " type INTEGER NOT NULL, value, PRIMARY KEY(seq, attr));";

// A prepared statement released on every path.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
              : std::string();
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    words.push_back(w);
  return words;
}

// Binds the value of one attribute to parameter 4 of the insert statement.
void BindValue(sqlite3_stmt* stmt, const zvshost::Value& v) {
  using zvshost::AttrType;
  switch (v.type) {
    case AttrType::kI32:
      sqlite3_bind_int64(stmt, 4, v.i32);
      return;
    case AttrType::kU32:
      sqlite3_bind_int64(stmt, 4, v.u32);
      return;
    case AttrType::kString: {
      std::string utf8 = zvshost::Utf8FromUtf16(v.text);
      if (zvshost::Utf16FromUtf8(utf8) == v.text) {
        sqlite3_bind_text(stmt, 4, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      } else {
        std::string bytes;
        for (char16_t c : v.text) {
          bytes.push_back(static_cast<char>(c & 0xFF));
          bytes.push_back(static_cast<char>(c >> 8));
        }
        sqlite3_bind_blob(stmt, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      }
      return;
    }
    case AttrType::kReference:
    case AttrType::kGuid: {
      std::string text = zvshost::GuidText(v.guid);
      sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
      return;
    }
    case AttrType::kU32Array: {
      std::string text;
      for (uint32_t n : v.u32s)
        text += (text.empty() ? "" : " ") + std::to_string(n);
      sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
      return;
    }
    case AttrType::kReferenceArray: {
      std::string text;
      for (const GUID& g : v.refs)
        text += (text.empty() ? "" : " ") + zvshost::GuidText(g);
      sqlite3_bind_text(stmt, 4, text.c_str(), -1, SQLITE_TRANSIENT);
      return;
    }
  }
}

// The value of column `column` as an attribute of `type`; false when it does not read.
bool ReadValue(sqlite3_stmt* stmt, int column, zvshost::AttrType type, zvshost::Value* out) {
  using zvshost::AttrType;
  zvshost::Value v = zvshost::Value::Default(type);
  switch (type) {
    case AttrType::kI32:
      v.i32 = static_cast<int32_t>(sqlite3_column_int64(stmt, column));
      break;
    case AttrType::kU32:
      v.u32 = static_cast<uint32_t>(sqlite3_column_int64(stmt, column));
      break;
    case AttrType::kString:
      if (sqlite3_column_type(stmt, column) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
        int n = sqlite3_column_bytes(stmt, column);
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
  if (db_) {
    if (inTransaction_)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
}

bool Store::Fail(const std::string& what) {
  error_ = what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string());
  return false;
}

bool Store::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  error_ = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool Store::Open(const std::string& path, bool forWriting) {
  path_ = path;
  int flags = forWriting ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
    return Fail("cannot open the host database " + path);
  // Another command holding the lock gets some seconds to finish.
  sqlite3_busy_timeout(db_, 10000);
  if (!forWriting)
    return true;
  if (!Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"))
    return Fail("cannot set up the host database " + path);
  if (!Exec("BEGIN IMMEDIATE")) {
    error_ = "the host database " + path + " is locked by another command (" + error_ + ")";
    return false;
  }
  inTransaction_ = true;
  if (!Exec(kSchemaSql))
    return Fail("cannot create the tables of the host database " + path);
  return true;
}

bool Store::Load(zvshost::Database* db) {
  // A database opened for reading only may predate its tables (a root without commands yet).
  {
    Statement probe(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'objects'");
    if (!probe || sqlite3_step(probe.get()) != SQLITE_ROW)
      return Fail("cannot read the host database " + path_);
    if (sqlite3_column_int(probe.get(), 0) == 0)
      return true;
  }
  uint32_t nextSerial = 1;
  {
    Statement meta(db_, "SELECT key, value FROM meta");
    if (!meta)
      return Fail("cannot read the host database " + path_);
    while (sqlite3_step(meta.get()) == SQLITE_ROW) {
      std::string key = ColumnText(meta.get(), 0);
      std::string value = ColumnText(meta.get(), 1);
      if (key == "format" && value != "1") {
        error_ = "the host database " + path_ + " has format " + value +
                 ", which this pxiconf does not know (it writes format 1)";
        return false;
      }
      if (key == "next_serial")
        nextSerial = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    }
  }
  Statement objects(db_, "SELECT seq, id, class FROM objects ORDER BY seq");
  Statement attributes(db_, "SELECT attr, type, value FROM attributes WHERE seq = ? ORDER BY attr");
  if (!objects || !attributes)
    return Fail("cannot read the host database " + path_);
  while (sqlite3_step(objects.get()) == SQLITE_ROW) {
    zvshost::Object object;
    std::string idText = ColumnText(objects.get(), 1);
    std::string classText = ColumnText(objects.get(), 2);
    if (!zvshost::ParseGuid(idText, &object.id) ||
        !zvshost::ParseGuid(classText, &object.classId)) {
      error_ = "the host database " + path_ + " holds an object with a malformed identifier (" +
               idText + " of class " + classText + ")";
      return false;
    }
    sqlite3_reset(attributes.get());
    sqlite3_bind_int64(attributes.get(), 1, sqlite3_column_int64(objects.get(), 0));
    while (sqlite3_step(attributes.get()) == SQLITE_ROW) {
      uint32_t attr = static_cast<uint32_t>(sqlite3_column_int64(attributes.get(), 0));
      auto type = static_cast<zvshost::AttrType>(sqlite3_column_int64(attributes.get(), 1));
      zvshost::Value value;
      if (!ReadValue(attributes.get(), 2, type, &value)) {
        error_ = "the host database " + path_ + " holds an unreadable value of attribute " +
                 std::to_string(attr) + " of object " + idText;
        return false;
      }
      object.attributes[attr] = std::move(value);
    }
    zvshost::Status status = db->Insert(std::move(object));
    if (!status.ok()) {
      error_ = "the host database " + path_ + " holds object " + idText +
               " that the host's schema refuses: " + status.what;
      return false;
    }
  }
  if (nextSerial > db->nextSerial())
    db->setNextSerial(nextSerial);
  return true;
}

bool Store::KillDuringSaveRequested() {
  const char* v = std::getenv("PXICONF_TEST_KILL_DURING_SAVE");
  return v && *v;
}

bool Store::Save(const std::vector<zvshost::Object>& objects, uint32_t nextSerial) {
  if (!inTransaction_) {
    error_ = "the host database was not opened for writing";
    return false;
  }
  if (!Exec("DELETE FROM attributes; DELETE FROM objects; DELETE FROM meta;"))
    return Fail("cannot write the host database " + path_);
  Statement insertObject(db_, "INSERT INTO objects(seq, id, class) VALUES(?, ?, ?)");
  Statement insertAttr(db_, "INSERT INTO attributes(seq, attr, type, value) VALUES(?, ?, ?, ?)");
  Statement insertMeta(db_, "INSERT INTO meta(key, value) VALUES(?, ?)");
  if (!insertObject || !insertAttr || !insertMeta)
    return Fail("cannot write the host database " + path_);
  bool killHalfway = KillDuringSaveRequested();
  int64_t seq = 0;
  for (const zvshost::Object& o : objects) {
    if (killHalfway && seq == static_cast<int64_t>(objects.size() / 2)) {
      // The test hook: the transaction is open and half written.
      kill(getpid(), SIGKILL);
    }
    ++seq;
    std::string id = zvshost::GuidText(o.id);
    std::string cls = zvshost::GuidText(o.classId);
    sqlite3_reset(insertObject.get());
    sqlite3_bind_int64(insertObject.get(), 1, seq);
    sqlite3_bind_text(insertObject.get(), 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insertObject.get(), 3, cls.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insertObject.get()) != SQLITE_DONE)
      return Fail("cannot write object " + id + " into the host database " + path_);
    for (const auto& [attr, value] : o.attributes) {
      sqlite3_reset(insertAttr.get());
      sqlite3_clear_bindings(insertAttr.get());
      sqlite3_bind_int64(insertAttr.get(), 1, seq);
      sqlite3_bind_int64(insertAttr.get(), 2, attr);
      sqlite3_bind_int64(insertAttr.get(), 3, static_cast<int64_t>(value.type));
      BindValue(insertAttr.get(), value);
      if (sqlite3_step(insertAttr.get()) != SQLITE_DONE)
        return Fail("cannot write object " + id + " into the host database " + path_);
    }
  }
  const std::pair<const char*, std::string> meta[] = {{"format", "1"},
                                                      {"next_serial", std::to_string(nextSerial)}};
  for (const auto& [key, value] : meta) {
    sqlite3_reset(insertMeta.get());
    sqlite3_bind_text(insertMeta.get(), 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insertMeta.get(), 2, value.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insertMeta.get()) != SQLITE_DONE)
      return Fail("cannot write the host database " + path_);
  }
  if (!Exec("COMMIT"))
    return Fail("cannot commit the host database " + path_);
  inTransaction_ = false;
  return true;
}

std::vector<zvshost::Object> Snapshot(const zvshost::Database& db) {
  std::vector<zvshost::Object> objects;
  for (const zvshost::Object* o : db.Objects())
    objects.push_back(*o);
  return objects;
}

}  // namespace pxiconf
