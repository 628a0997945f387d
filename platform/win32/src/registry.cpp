// The registry of the system root: the text file "registry.txt", read again whenever it
// changed, rewritten whole (through a temporary file and a rename) on every change.

#include "internal.h"

#include <kowin32/fault.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kowin32 {
namespace {

const char kRegistryFile[] = "registry.txt";
const char kLocalMachine[] = "HKEY_LOCAL_MACHINE";

// The bytes in data include whatever terminator was stored: the text "A" of type REG_SZ is held as
// 41 00 00 00.
struct Value {
  std::string name;  // UTF-8; empty for the default value
  DWORD type = REG_NONE;
  std::string data;  // as the registry keeps it: strings in UTF-16LE
};

struct Key {
  std::string path;  // full path with the root's name, as first spelled
  std::vector<Value> values;
  // Linear search by NamesEqual; an empty name finds the default value. The pointer leads into the
  // values vector, so adding or erasing a value can invalidate it.
  Value* Find(const std::string& name) {
    for (Value& v : values) {
      if (NamesEqual(v.name, name))
        return &v;
    }
    return nullptr;
  }
};

struct Hive {
  // The folded path is the identity of a key and Key::path only its spelling. HasSubkeys relies on
  // the map being sorted, so an unordered container would not do here.
  std::map<std::string, Key> keys;  // by FoldName(path)
  // A key exists when it is listed or is the parent of one that is.
  bool Exists(const std::string& path) const {
    return keys.count(FoldName(path)) != 0 || HasSubkeys(path);
  }
  bool HasSubkeys(const std::string& path) const {
    // The trailing backslash keeps siblings apart: for "A" the prefix is "A\", which "A\B" matches
    // and "AB" does not. In sorted order the first entry not below the prefix is a descendant if
    // there is one at all, so one lookup is enough.
    const std::string prefix = FoldName(path) + "\\";
    auto it = keys.lower_bound(prefix);
    return it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  }
};

// The identity of the file as it was last parsed, next to the result. An absent file is remembered
// too, with size and mtime_ns at -1, so it is not parsed again on each call.
struct Cache {
  std::string file;
  bool loaded = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtime_ns = -1;
  Hive hive;
};

// Guards g_cache. It is recursive because SystemCodePage and RegistryWindowsDirectory lock it
// themselves and must stay callable from a thread that already holds it.
std::recursive_mutex g_registry_mutex;
Cache g_cache;

// A handle keeps the path and not a pointer into the hive, so it survives a new parse of the file.
// The cost is that each use must look the key up again and may find it deleted.
struct KeyObject : Object {
  std::string path;
  bool writable = false;
};

// The test that RegCloseKey hands to RemoveObjectIf, so that a handle of some other object kind is
// refused there.
bool IsKey(const Object* o) {
  return dynamic_cast<const KeyObject*>(o) != nullptr;
}

// ---- The text format ----

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
    --e;
  return s.substr(b, e - b);
}

// Reads a quoted text at s[*i] ('"' with "" for a quote); false when there is none.
bool ReadQuoted(const std::string& s, size_t* i, std::string* out) {
  // The index moves only on success. For "a""b"= the result is a"b and *i ends at 6, on the equals
  // sign. A text without its closing quote returns false, with *out possibly holding a part of it.
  if (*i >= s.size() || s[*i] != '"')
    return false;
  out->clear();
  for (size_t j = *i + 1; j < s.size(); ++j) {
    if (s[j] == '"') {
      if (j + 1 < s.size() && s[j + 1] == '"') {
        *out += '"';
        ++j;
        continue;
      }
      *i = j + 1;
      return true;
    }
    *out += s[j];
  }
  return false;
}

// The inverse of ReadQuoted: only quotes are doubled, and backslashes stay as they are.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"')
      out += '"';
  }
  return out + "\"";
}

void SkipSpaces(const std::string& s, size_t* i) {
  while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t'))
    ++*i;
}

std::string Utf16Bytes(const std::u16string& w) {
  std::string out;
  for (char16_t c : w) {
    // The low byte goes first whatever the host's byte order, so the stored data is UTF-16LE
    // everywhere.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::u16string Utf16FromBytes(const std::string& bytes) {
  std::u16string w;
  // An odd last byte is dropped here, which is why FormatValue checks the byte count itself before
  // it picks a text form. The unsigned casts stop sign extension: a byte E9 would otherwise spill
  // ones into the upper half of the unit.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    w += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return w;
}

bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out) {
  if (text.empty())
    return false;
  // More than two characters are required, so a bare "0x" is read as decimal, stops at the x and
  // fails. A leading zero does not mean octal: "010" is 10.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  // The minus sign is tested by hand because strtoull accepts it and wraps: "-1" would become the
  // largest 64-bit number, which the QWORD limit lets through. A nonzero errno catches numbers too
  // large for 64 bits.
  if (errno != 0 || *end != '\0' || text[0] == '-' || v > max)
    return false;
  *out = v;
  return true;
}

// Each group of one or two hex digits is a byte, split by commas, spaces or tabs, so both
// separators that HexBytes is called with can be read back. "1 2f" gives 01 2f, "012f" fails for
// its four digits, and an empty text gives empty data and true.
bool ParseHexBytes(const std::string& text, std::string* out) {
  out->clear();
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!digits.empty()) {
        if (digits.size() > 2)
          return false;
        out->push_back(static_cast<char>(strtoul(digits.c_str(), nullptr, 16)));
        digits.clear();
      }
    } else if (isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else {
      return false;
    }
  }
  // The last group has no separator after it, so it is completed here.
  if (!digits.empty()) {
    if (digits.size() > 2)
      return false;
    out->push_back(static_cast<char>(strtoul(digits.c_str(), nullptr, 16)));
  }
  return true;
}

// Adds the terminator that the quoted form leaves out; an empty text becomes two zero bytes.
std::string StringData(const std::string& utf8) {
  std::u16string w;
  Utf8ToUtf16(utf8.data(), utf8.size(), &w, false);
  w += u'\0';
  return Utf16Bytes(w);
}

// Parses "type:value"; false for anything malformed.
bool ParseValue(const std::string& text, Value* value) {
  size_t colon = text.find(':');
  if (colon == std::string::npos)
    return false;
  // FormatValue writes the type names in lower case and the literals below are in upper case, so
  // this match depends on FoldName folding upwards.
  std::string type = FoldName(Trim(text.substr(0, colon)));
  std::string rest = Trim(text.substr(colon + 1));
  uint64_t number;
  if (type == "SZ" || type == "EXPAND_SZ") {
    size_t i = 0;
    std::string s;
    if (!ReadQuoted(rest, &i, &s) || !Trim(rest.substr(i)).empty())
      return false;
    value->type = type == "SZ" ? REG_SZ : REG_EXPAND_SZ;
    value->data = StringData(s);
  } else if (type == "MULTI_SZ") {
    value->type = REG_MULTI_SZ;
    value->data.clear();
    size_t i = 0;
    // Each string brings its own terminator from StringData and the list gets one more after the
    // loop: "a","b" becomes the units a 0 b 0 0. An empty list is the final zero unit alone, which
    // FormatValue writes as a bare "multi_sz:".
    while (i < rest.size()) {
      std::string s;
      if (!ReadQuoted(rest, &i, &s))
        return false;
      value->data += StringData(s);
      SkipSpaces(rest, &i);
      if (i < rest.size()) {
        if (rest[i] != ',')
          return false;
        ++i;
        SkipSpaces(rest, &i);
      }
    }
    value->data += std::string(2, '\0');
  } else if (type == "DWORD") {
    if (!ParseNumber(rest, 0xFFFFFFFFu, &number))
      return false;
    value->type = REG_DWORD;
    value->data.assign(4, '\0');
    // Little-endian whatever the host: 0x12345678 is stored as 78 56 34 12.
    for (int b = 0; b < 4; ++b)
      value->data[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
  } else if (type == "QWORD") {
    if (!ParseNumber(rest, ~0ULL, &number))
      return false;
    value->type = REG_QWORD;
    value->data.assign(8, '\0');
    for (int b = 0; b < 8; ++b)
      value->data[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
  } else if (type == "BINARY") {
    value->type = REG_BINARY;
    if (!ParseHexBytes(rest, &value->data))
      return false;
  } else if (type.size() > 5 && type.compare(0, 4, "HEX(") == 0 && type.back() == ')') {
    if (!ParseNumber(type.substr(4, type.size() - 5), 0xFFFFFFFFu, &number))
      return false;
    value->type = static_cast<DWORD>(number);
    if (!ParseHexBytes(rest, &value->data))
      return false;
  } else if (type == "NONE") {
    value->type = REG_NONE;
    value->data.clear();
    if (!rest.empty())
      return false;
  } else {
    return false;
  }
  return true;
}

// A registry text that the plain form can carry: valid, printable, no NUL.
bool PlainText(const std::u16string& w, std::string* utf8) {
  // A control character cannot go into the line-based file: a line feed inside a quoted text would
  // end the line in Parse. Such texts end up in the hex form of FormatValue.
  for (char16_t c : w) {
    if (c < 0x20)
      return false;
  }
  return Utf16ToUtf8(w.data(), w.size(), utf8, true);
}

std::string HexBytes(const std::string& data, char separator) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    // Without the unsigned cast a byte of 80 or more could be sign-extended and print more than
    // two digits.
    snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
    if (i)
      out += separator;
    out += buf;
  }
  return out;
}

// A typed form is used only when ParseValue would rebuild the same bytes from it. Every other case
// breaks out of the switch to the hex form at the end, which carries any type and length: a
// REG_DWORD with the two bytes 01 00 is written as hex(4):01,00.
std::string FormatValue(const Value& v) {
  const std::string name = v.name.empty() ? "@" : Quote(v.name);
  std::u16string w = Utf16FromBytes(v.data);
  std::string text;
  char buf[32];
  switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // The terminator must be present because StringData adds one on reading; a text stored
      // without it would come back longer. Only the last unit is cut off, so a NUL further inside
      // reaches PlainText and is refused.
      if (v.data.size() % 2 == 0 && !w.empty() && w.back() == 0 &&
          PlainText(w.substr(0, w.size() - 1), &text)) {
        return name + "=" + (v.type == REG_SZ ? "sz:" : "expand_sz:") + Quote(text);
      }
      break;
    case REG_MULTI_SZ: {
      if (v.data.size() % 2 != 0 || w.empty() || w.back() != 0)
        break;
      if (w.size() == 1)
        return name + "=multi_sz:";
      // A list with content must end in two zero units, the last string's terminator and the
      // list's own.
      if (w.size() < 2 || w[w.size() - 2] != 0)
        break;
      std::string list;
      bool plain = true;
      size_t start = 0;
      // The loop stops before the list's own terminator. With a 0 b 0 0 it cuts "a" at index 1 and
      // "b" at index 3. An empty string inside the list (i equal to start) sends the whole value
      // to the hex form.
      for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i] != 0)
          continue;
        std::string part;
        if (i == start || !PlainText(w.substr(start, i - start), &part)) {
          plain = false;
          break;
        }
        if (!list.empty())
          list += ",";
        list += Quote(part);
        start = i + 1;
      }
      if (plain)
        return name + "=multi_sz:" + list;
      break;
    }
    case REG_DWORD:
      if (v.data.size() == 4) {
        uint32_t d = 0;
        // Starts at the highest byte, undoing the little-endian order that ParseValue stores.
        for (int b = 3; b >= 0; --b)
          d = (d << 8) | static_cast<unsigned char>(v.data[b]);
        snprintf(buf, sizeof buf, "0x%08x", d);
        return name + "=dword:" + buf;
      }
      break;
    case REG_QWORD:
      if (v.data.size() == 8) {
        unsigned long long q = 0;
        for (int b = 7; b >= 0; --b)
          q = (q << 8) | static_cast<unsigned char>(v.data[b]);
        snprintf(buf, sizeof buf, "0x%016llx", q);
        return name + "=qword:" + buf;
      }
      break;
    case REG_BINARY:
      return name + "=binary:" + HexBytes(v.data, ' ');
    case REG_NONE:
      if (v.data.empty())
        return name + "=none:";
      break;
  }
  snprintf(buf, sizeof buf, "hex(%u):", static_cast<unsigned>(v.type));
  return name + "=" + buf + HexBytes(v.data, ',');
}

// The full path of a key line's name: the root's name is optional and means
// HKEY_LOCAL_MACHINE when left out.
std::string CanonicalKeyPath(const std::string& path) {
  static const char* const kRoots[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                       "HKEY_CLASSES_ROOT", "HKEY_USERS"};
  std::string parts;
  size_t start = 0;
  std::vector<std::string> names;
  // The index runs one past the end so that the last part is closed like the others. Empty parts
  // are dropped, so doubled or trailing backslashes do not make a different key. A path of
  // backslashes alone gives an empty result, which Parse treats as no key.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (i > start)
        names.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  if (names.empty())
    return std::string();
  bool rooted = false;
  for (const char* root : kRoots) {
    if (NamesEqual(names[0], root)) {
      names[0] = root;
      rooted = true;
    }
  }
  // A recognised root already stands in names[0] in the table's spelling, so the output starts
  // empty; otherwise the default root goes in front: "Software\X" becomes
  // "HKEY_LOCAL_MACHINE\Software\X".
  std::string out = rooted ? std::string() : kLocalMachine;
  for (const std::string& n : names)
    out += (out.empty() ? "" : "\\") + n;
  return out;
}

void Parse(const std::string& text, Hive* hive) {
  hive->keys.clear();
  // The key that value lines are added to. Pointers into a std::map stay valid while other entries
  // are inserted, so it holds until the next header. It is null before the first header and after
  // a bad one, and value lines are then skipped.
  Key* key = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // The last bracket closes the header, so a key name may itself contain "]". Anything after
      // that bracket is ignored.
      size_t close = line.rfind(']');
      std::string path =
          close == std::string::npos ? std::string() : CanonicalKeyPath(line.substr(1, close - 1));
      if (path.empty()) {
        key = nullptr;
        continue;
      }
      // A section that appears twice is merged into one key, which keeps the spelling of the
      // first.
      Key& k = hive->keys[FoldName(path)];
      if (k.path.empty())
        k.path = path;
      key = &k;
      continue;
    }
    if (key == nullptr)
      continue;
    Value value;
    size_t i = 0;
    if (line[0] == '@') {
      // Only "@" names the default value. A quoted empty name is rejected below, since an empty
      // name stands for the default value in the hive.
      i = 1;
    } else if (!ReadQuoted(line, &i, &value.name) || value.name.empty()) {
      continue;
    }
    SkipSpaces(line, &i);
    if (i >= line.size() || line[i] != '=')
      continue;
    if (!ParseValue(line.substr(i + 1), &value))
      continue;
    // A repeated name overwrites the earlier value in its place, so the last line wins.
    if (Value* existing = key->Find(value.name)) {
      *existing = value;
    } else {
      key->values.push_back(value);
    }
  }
}

// Writes only what the hive holds: comments and lines that Parse skipped are gone after the next
// Save. Keys come out in the order of their folded paths and values in the order they were added.
std::string Format(const Hive& hive) {
  std::string out =
      "; Registry of this system root (HKEY_LOCAL_MACHINE). Format: docs/system-root.md.\n";
  for (const auto& entry : hive.keys) {
    out += "\n[" + entry.second.path + "]\n";
    for (const Value& v : entry.second.values)
      out += FormatValue(v) + "\n";
  }
  return out;
}

// The hive of the current system root, read again when the file changed. Call with
// g_registry_mutex held. Null without a system root.
Hive* CurrentHive() {
  const std::string root = SystemRoot();
  if (root.empty())
    return nullptr;
  const std::string file = root + "/" + kRegistryFile;
  struct stat st;
  const bool present = stat(file.c_str(), &st) == 0;
  const long long mtime = present ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : -1;
  // Device and inode are compared as well as size and time, so a file put in place by a rename is
  // noticed even if its size and time are the same. The path is compared because the system root
  // itself may change between calls.
  if (g_cache.loaded && g_cache.file == file && g_cache.size == (present ? st.st_size : -1) &&
      g_cache.mtime_ns == mtime &&
      (!present || (g_cache.dev == st.st_dev && g_cache.ino == st.st_ino))) {
    return &g_cache.hive;
  }
  std::string text;
  if (present) {
    FILE* f = fopen(file.c_str(), "rb");
    if (f != nullptr) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
      fclose(f);
    }
  }
  // Refills the one cached hive in place. The returned pointer stays the same, but Key and Value
  // pointers taken before a new parse are no longer valid.
  Parse(text, &g_cache.hive);
  g_cache.file = file;
  g_cache.loaded = true;
  g_cache.size = present ? st.st_size : -1;
  g_cache.mtime_ns = mtime;
  g_cache.dev = present ? st.st_dev : 0;
  g_cache.ino = present ? st.st_ino : 0;
  return &g_cache.hive;
}

// Writes the hive back; 0 or the error. Call with g_registry_mutex held.
DWORD Save(const Hive& hive) {
  const std::string root = SystemRoot();
  if (root.empty())
    return ERROR_CANTWRITE;
  const std::string file = root + "/" + kRegistryFile;
  const std::string temporary = file + ".new";
  const std::string text = Format(hive);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return ERROR_CANTWRITE;
  // A short write counts as a failure, not as something to continue.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The call stands before "&& ok" so that fsync and close run even after a failed write, and the
  // descriptor is not leaked. The data is synced before the rename, so the final name is not given
  // to contents that have not been flushed.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  // Up to the rename the old file is untouched; on an error only the temporary file is removed.
  if (!ok || rename(temporary.c_str(), file.c_str()) != 0) {
    unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }
  SyncFolder(root);
  // Forget the cache: the file's new identity is taken at the next read.
  g_cache.loaded = false;
  return ERROR_SUCCESS;
}

// The full path of an open key or a predefined one; empty for an invalid handle.
std::string PathOfHandle(HKEY key, bool* writable) {
  *writable = true;
  // The predefined roots have no KeyObject, so they are recognised before the lookup. They count
  // as writable, which lets RegCreateKeyExA make keys directly below them.
  if (key == HKEY_LOCAL_MACHINE)
    return "HKEY_LOCAL_MACHINE";
  if (key == HKEY_CURRENT_USER)
    return "HKEY_CURRENT_USER";
  if (key == HKEY_CLASSES_ROOT)
    return "HKEY_CLASSES_ROOT";
  if (key == HKEY_USERS)
    return "HKEY_USERS";
  // For an unknown handle *writable stays true, so callers must test for the empty path before
  // they use the flag.
  auto object = Lookup<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object)
    return std::string();
  *writable = object->writable;
  return object->path;
}

bool IsRootPath(const std::string& path) {
  return path.find('\\') == std::string::npos;
}

// Joins an open key's path and a subkey (8-bit, system code page); ERROR_BAD_PATHNAME for
// a subkey that starts with a backslash.
DWORD SubkeyPath(const std::string& base, LPCSTR subkey, std::string* out) {
  *out = base;
  // A null or empty subkey means the open key itself and leaves the base path as the result.
  if (subkey == nullptr || *subkey == '\0')
    return ERROR_SUCCESS;
  if (*subkey == '\\')
    return ERROR_BAD_PATHNAME;
  const std::string utf8 = AnsiToUtf8(subkey);
  size_t start = 0;
  // Splits as CanonicalKeyPath does, so API paths and file paths meet in the same form: the base
  // "HKEY_USERS" with "A\\B\" gives "HKEY_USERS\A\B".
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || utf8[i] == '\\') {
      if (i > start)
        *out += "\\" + utf8.substr(start, i - start);
      start = i + 1;
    }
  }
  return ERROR_SUCCESS;
}

// The spelling of a key as the hive has it (so that a handle shows the first spelling).
std::string StoredSpelling(const Hive& hive, const std::string& path) {
  // A key that exists only as the parent of a listed one has no entry, so the path comes back as
  // the caller spelled it.
  auto it = hive.keys.find(FoldName(path));
  return it == hive.keys.end() ? path : it->second.path;
}

// One of these rights is enough, and no distinction is made later between setting values and
// creating subkeys.
bool Writable(REGSAM sam) {
  return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | GENERIC_WRITE | GENERIC_ALL)) != 0;
}

HKEY NewKeyHandle(const std::string& path, REGSAM sam) {
  auto object = std::make_shared<KeyObject>();
  object->path = path;
  object->writable = Writable(sam);
  return reinterpret_cast<HKEY>(AddObject(object));
}

}  // namespace

UINT SystemCodePage() {
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  // Every miss on the way, from no system root to a value of the wrong type, falls back to 1252.
  if (hive == nullptr)
    return 1252;
  auto it = hive->keys.find(
      FoldName("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage"));
  if (it == hive->keys.end())
    return 1252;
  Value* acp = it->second.Find("ACP");
  if (acp == nullptr || acp->type != REG_SZ)
    return 1252;
  std::u16string w = Utf16FromBytes(acp->data);
  // Accepts the text with or without its stored terminator. The explicit length of 6 is needed
  // because a string built from the literal alone would stop at the NUL. The conditional applies
  // to both comparisons, as || binds tighter.
  return w == u"65001" || w == std::u16string(u"65001\0", 6) ? CP_UTF8 : 1252;
}

std::string RegistryWindowsDirectory() {
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  if (hive == nullptr)
    return std::string();
  auto it = hive->keys.find(
      FoldName("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
  if (it == hive->keys.end())
    return std::string();
  Value* root = it->second.Find("SystemRoot");
  // An expandable string is accepted too, but its text is returned as stored, with no variables
  // replaced.
  if (root == nullptr || (root->type != REG_SZ && root->type != REG_EXPAND_SZ))
    return std::string();
  std::u16string w = Utf16FromBytes(root->data);
  // All trailing terminators go, since the result is used as a plain string and not as registry
  // data.
  while (!w.empty() && w.back() == u'\0')
    w.pop_back();
  std::string utf8;
  Utf16ToUtf8(w.data(), w.size(), &utf8, false);
  return Utf8ToAnsi(utf8, nullptr);
}

}  // namespace kowin32

using namespace kowin32;

namespace {
// The access mask of the latest RegOpenKeyExA call from any thread. It is a lone value that orders
// no other data, so relaxed access suffices.
std::atomic<uint32_t> g_last_open_access{0};
}  // namespace

extern "C" {

uint32_t kowin32_registry_last_open_access(void) {
  return g_last_open_access.load(std::memory_order_relaxed);
}

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  // Recorded before the arguments are checked, so a refused open is seen as well.
  g_last_open_access.store(samDesired, std::memory_order_relaxed);
  KOWIN32_FAULT_RETURN(RegOpenKeyExA);
  (void)ulOptions;
  // Once this has passed, the result is set to null, so every later error leaves the caller with a
  // null handle.
  if (phkResult == nullptr)
    return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  bool writable;
  std::string base = PathOfHandle(hKey, &writable);
  if (base.empty())
    return ERROR_INVALID_HANDLE;
  std::string path;
  if (LSTATUS error = SubkeyPath(base, lpSubKey, &path))
    return error;
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  // A root can be opened even without a system root, when hive is null; any other path needs a
  // hive that has the key.
  if (!IsRootPath(path)) {
    if (hive == nullptr || !hive->Exists(path))
      return ERROR_FILE_NOT_FOUND;
    path = StoredSpelling(*hive, path);
  }
  *phkResult = NewKeyHandle(path, samDesired);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                        LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  KOWIN32_FAULT_RETURN(RegCreateKeyExA);
  if (phkResult == nullptr)
    return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  bool writable;
  std::string base = PathOfHandle(hKey, &writable);
  if (base.empty())
    return ERROR_INVALID_HANDLE;
  std::string path;
  if (LSTATUS error = SubkeyPath(base, lpSubKey, &path))
    return error;
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  if (hive == nullptr)
    return ERROR_CANTWRITE;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!IsRootPath(path)) {
    if (!hive->Exists(path)) {
      // Write access matters only when a key has to be made; an existing key can be opened through
      // a read-only handle.
      if (!writable)
        return ERROR_ACCESS_DENIED;
      // Only the key itself is listed. Creating A\B\C adds one entry, and A and A\B then exist
      // through HasSubkeys.
      Key& key = hive->keys[FoldName(path)];
      key.path = path;
      disposition = REG_CREATED_NEW_KEY;
      if (LSTATUS error = Save(*hive))
        return error;
    } else {
      path = StoredSpelling(*hive, path);
    }
  }
  if (lpdwDisposition)
    *lpdwDisposition = disposition;
  *phkResult = NewKeyHandle(path, samDesired);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  KOWIN32_FAULT_RETURN(RegQueryValueExA);
  if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  bool writable;
  const std::string path = PathOfHandle(hKey, &writable);
  if (path.empty())
    return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  if (hive == nullptr)
    return IsRootPath(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  // The key may have been deleted, through the API or in the file, since the handle was opened.
  if (!IsRootPath(path) && !hive->Exists(path))
    return ERROR_KEY_DELETED;
  auto it = hive->keys.find(FoldName(path));
  const std::string name = lpValueName ? AnsiToUtf8(lpValueName) : std::string();
  // A key that is only implied by its subkeys has no entry and so no values, which gives
  // ERROR_FILE_NOT_FOUND and not ERROR_KEY_DELETED.
  Value* value = it == hive->keys.end() ? nullptr : it->second.Find(name);
  if (value == nullptr)
    return ERROR_FILE_NOT_FOUND;
  std::string data = value->data;
  if (value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_MULTI_SZ) {
    // The 8-bit form of the texts, terminators included as stored.
    std::u16string w = Utf16FromBytes(value->data);
    std::string utf8;
    Utf16ToUtf8(w.data(), w.size(), &utf8, false);
    data = Utf8ToAnsi(utf8, nullptr);
    // A single text stored without its terminator is read with one, as Windows does.
    if (value->type != REG_MULTI_SZ && !data.empty() && data.back() != '\0')
      data += '\0';
  }
  if (lpType)
    *lpType = value->type;
  // The size counts the converted bytes, not the stored ones: "AB" with its terminator takes six
  // bytes in the hive and is reported as 3.
  const DWORD size = static_cast<DWORD>(data.size());
  if (lpData == nullptr) {
    if (lpcbData)
      *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // The type and the needed size are set even when the buffer is too small, so the caller can
  // retry; lpData is left untouched.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  memcpy(lpData, data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  KOWIN32_FAULT_RETURN(RegSetValueExA);
  if (lpData == nullptr && cbData != 0)
    return ERROR_NOACCESS;
  bool writable;
  const std::string path = PathOfHandle(hKey, &writable);
  if (path.empty())
    return ERROR_INVALID_HANDLE;
  if (!writable)
    return ERROR_ACCESS_DENIED;
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  if (hive == nullptr)
    return ERROR_CANTWRITE;
  if (IsRootPath(path))
    return ERROR_ACCESS_DENIED;
  if (!hive->Exists(path))
    return ERROR_KEY_DELETED;
  // The key may exist only as a parent, in which case this lists it. Its path must then be filled
  // in, because Format would write an empty one as "[]", which Parse discards together with its
  // values.
  Key& key = hive->keys[FoldName(path)];
  if (key.path.empty())
    key.path = path;
  Value value;
  value.name = lpValueName ? AnsiToUtf8(lpValueName) : std::string();
  value.type = dwType;
  const char* bytes = reinterpret_cast<const char*>(lpData);
  // No terminator is added here. "AB" set with cbData 2 is kept as 41 00 42 00, goes into the file
  // as hex(1):41,00,42,00, and is read back by RegQueryValueExA with a terminator, as 3 bytes.
  if (dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ) {
    // Stored as UTF-16, each 8-bit character (terminators included) becoming one unit.
    std::string utf8 = cbData ? AnsiToUtf8(bytes, cbData) : std::string();
    std::u16string w;
    Utf8ToUtf16(utf8.data(), utf8.size(), &w, false);
    value.data = Utf16Bytes(w);
  } else {
    // A null lpData gets this far only with cbData 0, so the empty literal is never read past its
    // end.
    value.data.assign(bytes ? bytes : "", cbData);
  }
  // Only type and data are replaced; the name keeps its first spelling and its place in the file.
  if (Value* existing = key.Find(value.name)) {
    existing->type = value.type;
    existing->data = value.data;
  } else {
    key.values.push_back(value);
  }
  return Save(*hive);
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  KOWIN32_FAULT_RETURN(RegDeleteValueA);
  bool writable;
  const std::string path = PathOfHandle(hKey, &writable);
  if (path.empty())
    return ERROR_INVALID_HANDLE;
  if (!writable)
    return ERROR_ACCESS_DENIED;
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  if (hive == nullptr)
    return ERROR_FILE_NOT_FOUND;
  if (!IsRootPath(path) && !hive->Exists(path))
    return ERROR_KEY_DELETED;
  auto it = hive->keys.find(FoldName(path));
  if (it == hive->keys.end())
    return ERROR_FILE_NOT_FOUND;
  const std::string name = lpValueName ? AnsiToUtf8(lpValueName) : std::string();
  auto& values = it->second.values;
  for (auto v = values.begin(); v != values.end(); ++v) {
    if (NamesEqual(v->name, name)) {
      // The erase invalidates the iterator, so the loop must be left at once. The key stays listed
      // even when its last value is gone.
      values.erase(v);
      return Save(*hive);
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  KOWIN32_FAULT_RETURN(RegDeleteKeyA);
  // Null is refused, but an empty string passes and names the key of hKey itself.
  if (lpSubKey == nullptr)
    return ERROR_INVALID_PARAMETER;
  bool writable;
  const std::string base = PathOfHandle(hKey, &writable);
  if (base.empty())
    return ERROR_INVALID_HANDLE;
  std::string path;
  if (LSTATUS error = SubkeyPath(base, lpSubKey, &path))
    return error;
  if (IsRootPath(path))
    return ERROR_ACCESS_DENIED;
  std::lock_guard<std::recursive_mutex> lock(g_registry_mutex);
  Hive* hive = CurrentHive();
  if (hive == nullptr || !hive->Exists(path))
    return ERROR_FILE_NOT_FOUND;
  // Only a key without subkeys can be deleted; there is no recursion. Handles still open on it
  // then get ERROR_KEY_DELETED from the value functions, unless the key is created again.
  if (hive->HasSubkeys(path))
    return ERROR_ACCESS_DENIED;
  hive->keys.erase(FoldName(path));
  // Its parents stay: a key that was only implied by this one becomes an empty key.
  const std::string parent = path.substr(0, path.rfind('\\'));
  // Listing the direct parent is enough, since its own ancestors are implied by it. With only
  // A\B\C listed, deleting it leaves A\B as an entry and A as its parent.
  if (!IsRootPath(parent) && !hive->Exists(parent)) {
    Key& key = hive->keys[FoldName(parent)];
    key.path = parent;
  }
  return Save(*hive);
}

LSTATUS RegCloseKey(HKEY hKey) {
  KOWIN32_FAULT_RETURN(RegCloseKey);
  // Predefined handles are not in the object table, so closing one succeeds without doing anything
  // and it stays usable.
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT ||
      hKey == HKEY_USERS) {
    return ERROR_SUCCESS;
  }
  if (!RemoveObjectIf(reinterpret_cast<HANDLE>(hKey), IsKey))
    return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

}  // extern "C"
