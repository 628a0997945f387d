/*
 * Builds and reads the JSON text of an error payload and converts between payloads and status
 * records. Writing starts with PayloadSetError, which gives an offset between the braces of "{}";
 * each add call inserts there through Insert and returns the next offset. A failed step gives an
 * empty offset that the following calls pass along, so a chain needs checking only at its end.
 * Capacity is tracked in the payload and raised through its grow callback, of which PayloadGrow is
 * one implementation. Reading goes through cJsonReader, used by PayloadFindMember and from there
 * by StatusFromPayload.
 */
#include "support/error_payload.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "support/string_util.h"

namespace {

constexpr uint32_t kMinGrowCapacity = 512;
// Doubling from 512 can reach 2147483648, which still fits 32 bits. A larger request would shift
// the value to 0 and the loop in PayloadGrow would not end.
constexpr uint32_t kMaxGrowCapacity = 2147483647;
// Covers "{}" with its terminator, which takes 3 bytes.
constexpr uint32_t kEmptyObjectCapacity = 4;
constexpr uint32_t kStatusMembersRoom = 258;
// One less than the field, leaving room for the terminating zero.
constexpr size_t kComponentChars = sizeof(sStatus::component) - 1;
constexpr size_t kFileChars = sizeof(sStatus::file) - 1;

// Appends the text in quotes, so a"b becomes "a\"b". Bytes from 0x80 up pass unchanged, which
// keeps UTF-8 text intact.
void AppendEscaped(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // in the comparison with 0x20.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          // Holds the backslash, the u, four hex digits and the terminator.
          char escape[7];
          FormatBounded(escape, sizeof escape, "\\u%04x", u);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Inserts `member` (key and value, already in JSON form) at `at` and gives the insertion
// point after it. The payload grows until the text with the member fits its capacity.
tPayloadInsertion Insert(tPayloadInsertion at, std::string_view key, std::string_view value,
                         sErrorPayload& payload, size_t innerFromEnd) {
  if (!at || !PayloadHasText(payload))
    return std::nullopt;
  const size_t pos = *at;
  // The offset must have a character before it, for the comma test, and one after it, the closing
  // brace.
  if (pos < 1 || pos >= payload.text.size())
    return std::nullopt;
  std::string member;
  try {
    // Directly after an opening brace the member is the first of its object and takes no comma.
    if (payload.text[pos - 1] != '{')
      member += ',';
    AppendEscaped(member, key);
    member += ':';
    member += value;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // Counts the terminator. Adding "line":7 to "{}" needs 2 + 8 + 1 = 11.
  const uint64_t needed = uint64_t{payload.text.size()} + member.size() + 1;
  if (needed > payload.capacity) {
    // Asks for nearly double to keep regrowth rare: capacity 512 requests 1022, which PayloadGrow
    // rounds to 1024. From capacity 4 the request would be 6, so a need of 11 wins.
    uint64_t request = 2 * uint64_t{payload.capacity} - 2;
    if (request < needed)
      request = needed;
    if (request > UINT32_MAX || !payload.grow)
      return std::nullopt;
    if (!payload.grow(payload, static_cast<uint32_t>(request)))
      return std::nullopt;
    // The callback belongs to the payload's owner, so its success is not taken as proof that the
    // room is there or that the offset still lies within the text.
    if (payload.capacity < needed || pos >= payload.text.size())
      return std::nullopt;
  }
  try {
    payload.text.insert(pos, member);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // With innerFromEnd 1 the result lies inside a newly added object. Adding "a":{} at offset 1
  // gives 1 + 6 - 1 = 6, between the inner braces; with 0 it lies behind the member.
  return pos + member.size() - innerFromEnd;
}

// A reader of the JSON subset that payload texts use; every step gives false on malformed
// input and never reads past the text.
class cJsonReader {
 public:
  explicit cJsonReader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // On a mismatch only white space has been consumed, so the caller can try another character.
  bool Take(char c) {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != c)
      return false;
    ++pos_;
    return true;
  }
  bool Peek(char c) {
    SkipSpace();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  // A JSON string at the current position, escapes resolved.
  bool ReadString(std::string& out) {
    if (!Take('"'))
      return false;
    out.clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"')
        return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size())
        return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t unit;
          if (!ReadHex4(unit))
            return false;
          // A surrogate pair becomes one code point; a lone surrogate is kept as it is.
          if (unit >= 0xD800 && unit < 0xDC00 && pos_ + 1 < text_.size() && text_[pos_] == '\\' &&
              text_[pos_ + 1] == 'u') {
            // Kept so that a second escape that is no low surrogate can be read again on its own.
            // For D83D followed by DE00 the pair gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const size_t save = pos_;
            pos_ += 2;
            uint32_t low;
            if (ReadHex4(low) && low >= 0xDC00 && low < 0xE000) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          AppendUtf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  // Any JSON value; `value` receives it as sPayloadValue describes.
  bool ReadValue(sPayloadValue& value) {
    // Callers reuse one value for successive members, so what the previous one left behind is
    // cleared.
    value = sPayloadValue();
    SkipSpace();
    if (pos_ >= text_.size())
      return false;
    const char c = text_[pos_];
    if (c == '"') {
      value.kind = sPayloadValue::kText;
      return ReadString(value.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = sPayloadValue::kNumber;
      return ReadNumber(value.number);
    }
    const size_t start = pos_;
    if (c == '{' || c == '[') {
      if (!SkipNested())
        return false;
      value.kind = c == '{' ? sPayloadValue::kObject : sPayloadValue::kOther;
    } else {
      while (pos_ < text_.size() && text_[pos_] >= 'a' && text_[pos_] <= 'z')
        ++pos_;
      const std::string_view word = text_.substr(start, pos_ - start);
      if (word != "true" && word != "false" && word != "null")
        return false;
      value.kind = sPayloadValue::kOther;
    }
    // Objects, arrays and words keep their raw JSON, so the text of a nested object can be given
    // to PayloadFindMember again.
    value.text.assign(text_.substr(start, pos_ - start));
    return true;
  }

 private:
  bool ReadHex4(uint32_t& unit) {
    // pos_ is at most the text's size here, so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4)
      return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      unit <<= 4;
      if (h >= '0' && h <= '9') {
        unit |= static_cast<uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        unit |= static_cast<uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        unit |= static_cast<uint32_t>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Gathers characters that may belong to a number, lets the C library parse them, and moves on
  // only past what it accepted. Values outside the range are clamped, not refused.
  bool ReadNumber(int32_t& number) {
    const size_t start = pos_;
    bool floating = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '.' || c == 'e' || c == 'E') {
        floating = true;
      } else if (!(c == '-' || c == '+' || (c >= '0' && c <= '9'))) {
        break;
      }
      ++pos_;
    }
    // A copy, because strtod and strtoll need a terminated string and the view has no terminator
    // of its own.
    const std::string token(text_.substr(start, pos_ - start));
    char* end = nullptr;
    if (floating) {
      const double d = std::strtod(token.c_str(), &end);
      if (end == token.c_str() || std::isnan(d))
        return false;
      // Clamped before the cast, as converting a double that does not fit int32_t is undefined.
      number = d <= INT32_MIN ? INT32_MIN : d >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
    } else {
      const long long v = std::strtoll(token.c_str(), &end, 10);
      if (end == token.c_str())
        return false;
      if (v < INT32_MIN) {
        number = INT32_MIN;
      } else if (v > UINT32_MAX) {
        number = INT32_MAX;
      } else {
        // Values from 2147483648 to 4294967295 keep their 32 bits, so 4294967295 is stored as -1
        // and an unsigned "line" can be recovered by casting back; 4294967296 is clamped to
        // 2147483647.
        number = static_cast<int32_t>(static_cast<uint32_t>(v));
      }
    }
    // For 1-2 the parser stops after the 1, leaving the minus sign to fail the caller's next
    // check.
    pos_ = start + static_cast<size_t>(end - token.c_str());
    return true;
  }

  // Skips an object or array with everything nested in it (strings with their escapes).
  bool SkipNested() {
    // ReadValue calls this with pos_ on the opening bracket, so the first pass raises the depth to
    // 1 and the decrement below cannot go under 0.
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') {
        // An escape is stepped over as two characters, so an escaped quote does not end the string
        // and brackets inside strings are not counted. The step may pass the end of the text,
        // hence the check after the loop.
        while (pos_ < text_.size() && text_[pos_] != '"')
          pos_ += text_[pos_] == '\\' ? 2 : 1;
        if (pos_ >= text_.size())
          return false;
        ++pos_;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0)
          return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Keeps the end of a text that is too long, where a path has its file name: the last 5 characters
// of a/b.cpp are b.cpp.
std::string_view Tail(std::string_view text, size_t chars) {
  return text.size() > chars ? text.substr(text.size() - chars) : text;
}

}  // namespace

// Capacity 0 releases the text. Other requests are rounded up to 512 times a power of two, as 300
// to 512 or 1022 to 1024, and do not lower an existing capacity. A payload without text starts out
// as "{}".
bool PayloadGrow(sErrorPayload& payload, uint32_t capacity) {
  if (capacity == 0) {
    payload.text.clear();
    payload.text.shrink_to_fit();
    payload.capacity = 0;
    return true;
  }
  if (capacity > kMaxGrowCapacity)
    return false;
  uint32_t grown = kMinGrowCapacity;
  while (grown < capacity)
    grown <<= 1;
  if (grown < payload.capacity)
    grown = payload.capacity;
  try {
    // The new text is built beside the old one and swapped in last, so a failed allocation leaves
    // the payload unchanged.
    std::string text;
    text.reserve(grown);
    text = PayloadHasText(payload) ? payload.text : std::string("{}");
    payload.text.swap(text);
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond what a string holds
    return false;
  }
  payload.capacity = grown;
  return true;
}

// Starts a fresh error and gives the offset for its first member. An error already present is
// kept, and the empty result then turns the add calls that follow into no-ops.
tPayloadInsertion PayloadSetError(sErrorPayload& payload, int32_t code) {
  if (PayloadHasError(payload))
    return std::nullopt;
  // Stored before room is sought, so the code survives even when there is no memory for the text.
  payload.code = code;
  if (payload.capacity < kEmptyObjectCapacity) {
    if (!payload.grow || !payload.grow(payload, kEmptyObjectCapacity))
      return std::nullopt;
    if (payload.capacity < kEmptyObjectCapacity)
      return std::nullopt;
  }
  payload.text.assign("{}");
  // The offset between the two braces.
  return 1;
}

tPayloadInsertion PayloadAddText(tPayloadInsertion at, std::string_view key, std::string_view value,
                                 sErrorPayload& payload) {
  if (!at)
    return std::nullopt;
  std::string json;
  try {
    AppendEscaped(json, value);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return Insert(at, key, json, payload, 0);
}

tPayloadInsertion PayloadAddInt(tPayloadInsertion at, std::string_view key, int32_t value,
                                sErrorPayload& payload) {
  char number[64];
  FormatBounded(number, sizeof number, "%i", static_cast<int>(value));
  return Insert(at, key, number, payload, 0);
}

tPayloadInsertion PayloadAddUnsigned(tPayloadInsertion at, std::string_view key, uint32_t value,
                                     sErrorPayload& payload) {
  char number[64];
  FormatBounded(number, sizeof number, "%u", static_cast<unsigned>(value));
  return Insert(at, key, number, payload, 0);
}

tPayloadInsertion PayloadAddObject(tPayloadInsertion at, std::string_view key,
                                   sErrorPayload& payload) {
  // The 1 puts the returned offset inside the new object, so the next add call fills it;
  // PayloadAfterObject is the way back out.
  return Insert(at, key, "{}", payload, 1);
}

// Looks at the top level only, as ReadValue consumes nested objects whole. The first of several
// equal keys wins, and text behind the match is not examined, so damage there goes unnoticed while
// damage before it gives no result.
std::optional<sPayloadValue> PayloadFindMember(std::string_view text, std::string_view key) {
  cJsonReader reader(text);
  if (!reader.Take('{'))
    return std::nullopt;
  if (reader.Take('}'))
    return std::nullopt;
  std::string name;
  sPayloadValue value;
  do {
    if (!reader.ReadString(name) || !reader.Take(':') || !reader.ReadValue(value)) {
      return std::nullopt;
    }
    if (name == key)
      return value;
  } while (reader.Take(','));
  return std::nullopt;
}

// Takes over the status's code if StatusCodeTakes allows it, and then rebuilds the members from
// the status. True also covers the cases with nothing to do; false means that a member could not
// be added, though the code is already set.
bool PayloadFromStatus(const sStatus& status, sErrorPayload& payload) {
  if (status.code == 0)
    return true;
  if (!StatusCodeTakes(payload.code, status.code))
    return true;
  payload.code = status.code;
  // Members of the replaced error are dropped, so they cannot be read as belonging to the new
  // code.
  if (PayloadHasText(payload))
    payload.text.assign("{}");
  const std::string_view file = StatusFile(status);
  if (file.empty())
    return true;
  if (payload.capacity < kStatusMembersRoom) {
    if (!payload.grow || !payload.grow(payload, kStatusMembersRoom))
      return false;
    if (!PayloadHasText(payload))
      return false;
  }
  // The text is "{}" at this point, either reset above or created by the callback, so the first
  // member goes between its braces.
  tPayloadInsertion at = 1;
  at = PayloadAddText(at, "file", file, payload);
  at = PayloadAddUnsigned(at, "line", status.line, payload);
  const std::string_view component = StatusComponent(status);
  if (!component.empty())
    at = PayloadAddText(at, "component", component, payload);
  return at.has_value();
}

void StatusFromPayload(const sErrorPayload& payload, sStatus& status) {
  if (payload.code == 0 || StatusHasError(status))
    return;
  std::string component;
  std::string file;
  uint32_t line = 0;
  if (PayloadHasText(payload)) {
    auto member = PayloadFindMember(payload.text, "component");
    if (member && member->kind == sPayloadValue::kText)
      component = member->text;
    member = PayloadFindMember(payload.text, "file");
    if (member && member->kind == sPayloadValue::kText)
      file = member->text;
    member = PayloadFindMember(payload.text, "line");
    // Undoes the signed storage in ReadNumber, so lines above 2147483647 come back unchanged.
    if (member && member->kind == sPayloadValue::kNumber)
      line = static_cast<uint32_t>(member->number);
  }
  SetStatus(status, payload.code, Tail(component, kComponentChars), Tail(file, kFileChars), line);
}
