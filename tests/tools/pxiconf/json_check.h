/*
 * Turns JSON text into a tree of Value nodes and reports where such a tree departs from a schema,
 * which is itself a tree read the same way. Reader stops at the first error and gives its offset;
 * Checker instead walks value and schema side by side and gathers its findings in a list, empty
 * when it has none. Neither copies its input: the text must outlive the Reader, and the schema
 * root the Checker. A Reader serves one Read, since its cursor never goes back to the start, while
 * a Checker can check several values in turn.
 */
#pragma once
// A small JSON reader and a checker for the part of JSON Schema that pxiconf's schema uses
// (type, enum, required, properties, additionalProperties false, items, minItems, maxItems,
// minimum, maximum, pattern, $ref to #/$defs/...).
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace jsoncheck {

struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  // Set from the spelling, not the value: 5 gives true, 5.0 and 5e0 give false.
  bool integer = false;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  // Null when the key is absent, and also for a value that is no object, whose member list is
  // empty. The pointer leads into this Value and is good only as long as it stays unchanged.
  const Value* Get(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key)
        return &m.second;
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}
  // Expects a fresh Value, since Parse appends to its text, items and members. For "1 x" Parse
  // takes the 1, Space moves on to offset 2, and the x left there makes the read fail.
  bool Read(Value* v, std::string* error) {
    bool ok = Parse(v);
    Space();
    if (ok && i_ != s_.size()) {
      error_ = "text after the value";
      ok = false;
    }
    if (!ok)
      *error = error_ + " at offset " + std::to_string(i_);
    return ok;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool Fail(const char* what) {
    error_ = what;
    return false;
  }
  // Moves the cursor only on a match, so Parse can try one word after another from the same place.
  // Near the end of the text compare takes the shorter rest, which then differs.
  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(i_, n, word) != 0)
      return false;
    i_ += n;
    return true;
  }
  bool String(std::string* out) {
    if (s_[i_] != '"')
      return Fail("a string expected");
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
      // UTF-8 text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        return Fail("a control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size())
        return Fail("an unfinished escape");
      char e = s_[i_++];
      switch (e) {
        case 'n':
          *out += '\n';
          break;
        case 't':
          *out += '\t';
          break;
        case 'r':
          *out += '\r';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size())
            return Fail("a short \\u escape");
          unsigned v = static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
          // Written as UTF-8 in one, two or three bytes: 00E9 becomes C3 A9, 20AC becomes E2 82
          // AC.
          if (v < 0x80) {
            *out += static_cast<char>(v);
          } else if (v < 0x800) {
            *out += static_cast<char>(0xC0 | (v >> 6));
            *out += static_cast<char>(0x80 | (v & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (v >> 12));
            *out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (v & 0x3F));
          }
          break;
        }
        default:
          *out += e;
      }
    }
    if (i_ >= s_.size())
      return Fail("an unfinished string");
    ++i_;
    return true;
  }
  bool Parse(Value* v) {
    Space();
    if (i_ >= s_.size())
      return Fail("a value expected");
    char c = s_[i_];
    if (c == '{') {
      v->kind = Value::kObject;
      ++i_;
      Space();
      // The empty object is settled here because the loop below demands a key each time round; for
      // the same reason a comma right before the closing brace is an error.
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      while (true) {
        Space();
        std::string key;
        if (!String(&key))
          return false;
        Space();
        if (i_ >= s_.size() || s_[i_++] != ':')
          return Fail("':' expected");
        Value member;
        if (!Parse(&member))
          return false;
        v->members.push_back({key, member});
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return true;
        }
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v->kind = Value::kArray;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      while (true) {
        Value item;
        if (!Parse(&item))
          return false;
        v->items.push_back(item);
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return true;
        }
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v->kind = Value::kString;
      return String(&v->text);
    }
    if (Literal("true") || Literal("false")) {
      v->kind = Value::kBool;
      // The cursor is now behind the word: "true" ends in "ue", "false" in "se".
      v->boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
      return true;
    }
    if (Literal("null")) {
      v->kind = Value::kNull;
      return true;
    }
    size_t start = i_;
    if (s_[i_] == '-')
      ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                              s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    if (i_ == start)
      return Fail("a value expected");
    std::string number = s_.substr(start, i_ - start);
    v->kind = Value::kNumber;
    v->number = std::stod(number);
    v->integer = number.find_first_of(".eE") == std::string::npos;
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
  std::string error_;
};

// Every place where `v` breaks `schema`, as "path: what".
class Checker {
 public:
  explicit Checker(const Value& root) : root_(root) {}
  // Paths start at $ and grow with each step down, as in $.system.chassis[0].
  std::vector<std::string> Check(const Value& v) {
    errors_.clear();
    Walk(v, root_, "$");
    return errors_;
  }

 private:
  static bool IsType(const Value& v, const std::string& type) {
    if (type == "object")
      return v.kind == Value::kObject;
    if (type == "array")
      return v.kind == Value::kArray;
    if (type == "string")
      return v.kind == Value::kString;
    if (type == "boolean")
      return v.kind == Value::kBool;
    if (type == "null")
      return v.kind == Value::kNull;
    if (type == "integer")
      return v.kind == Value::kNumber && v.integer;
    if (type == "number")
      return v.kind == Value::kNumber;
    return false;
  }
  static bool Same(const Value& a, const Value& b) {
    if (a.kind != b.kind)
      return false;
    return a.kind == Value::kString   ? a.text == b.text
           : a.kind == Value::kNumber ? a.number == b.number
                                      : true;
  }
  void Walk(const Value& v, const Value& schema, const std::string& path) {
    // A $ref stands for the whole schema node: keywords beside it are not looked at. The name is
    // what follows the 8 characters of the prefix, so #/$defs/slot gives slot, looked up in the
    // root however deep the walk is.
    if (const Value* ref = schema.Get("$ref")) {
      const std::string prefix = "#/$defs/";
      const Value* defs = root_.Get("$defs");
      const Value* target = defs ? defs->Get(ref->text.substr(prefix.size())) : nullptr;
      if (!target) {
        errors_.push_back(path + ": unknown $ref " + ref->text);
        return;
      }
      Walk(v, *target, path);
      return;
    }
    if (const Value* type = schema.Get("type")) {
      bool ok = false;
      // The type may be one name or a list of names. A single name has no items, so the loop adds
      // nothing to it; a list skips this branch and passes if one of its names fits.
      if (type->kind == Value::kString)
        ok = IsType(v, type->text);
      for (const Value& t : type->items)
        ok |= IsType(v, t.text);
      if (!ok) {
        errors_.push_back(path + ": not of the type the schema says");
        // One finding is enough here: going on could only add others that follow from the wrong
        // type.
        return;
      }
    }
    if (const Value* e = schema.Get("enum")) {
      bool ok = false;
      for (const Value& item : e->items)
        ok |= Same(v, item);
      if (!ok)
        errors_.push_back(path + ": not one of the enumerated values");
    }
    if (v.kind == Value::kNumber) {
      if (const Value* m = schema.Get("minimum"); m && v.number < m->number)
        errors_.push_back(path + ": below the minimum");
      if (const Value* m = schema.Get("maximum"); m && v.number > m->number)
        errors_.push_back(path + ": above the maximum");
    }
    // The search accepts a match anywhere in the text, so a pattern that is to bind the whole of
    // it needs its own ^ and $.
    if (v.kind == Value::kString)
      if (const Value* p = schema.Get("pattern");
          p && !std::regex_search(v.text, std::regex(p->text)))
        errors_.push_back(path + ": " + v.text + " does not match " + p->text);
    if (v.kind == Value::kArray) {
      if (const Value* m = schema.Get("minItems"); m && v.items.size() < m->number)
        errors_.push_back(path + ": too few items");
      if (const Value* m = schema.Get("maxItems"); m && v.items.size() > m->number)
        errors_.push_back(path + ": too many items");
      if (const Value* items = schema.Get("items"))
        for (size_t i = 0; i < v.items.size(); ++i)
          Walk(v.items[i], *items, path + "[" + std::to_string(i) + "]");
    }
    if (v.kind == Value::kObject) {
      if (const Value* req = schema.Get("required"))
        for (const Value& r : req->items)
          if (!v.Get(r.text))
            errors_.push_back(path + ": no member " + r.text);
      const Value* props = schema.Get("properties");
      // Only a literal false closes the object. When the keyword is absent, true or a schema of
      // its own, members that properties does not list pass without a check.
      const Value* extra = schema.Get("additionalProperties");
      for (const auto& [key, member] : v.members) {
        const Value* sub = props ? props->Get(key) : nullptr;
        if (sub)
          Walk(member, *sub, path + "." + key);
        else if (extra && extra->kind == Value::kBool && !extra->boolean)
          errors_.push_back(path + ": member " + key + " that the schema does not know");
      }
    }
  }

  const Value& root_;
  std::vector<std::string> errors_;
};

}  // namespace jsoncheck
