#pragma once
// sErrorPayload: the second form a failure travels in, used by the dynamic loading functions: a
// code with a JSON object of details, e.g.
//   {"error_constant":"koplexerr_invalidParameter","file":"dynlib.cpp","line":80,...}
// The code follows the rule of the status record (the first error wins, an error outranks a
// warning). The text is built by inserting members at insertion points: offsets into the text
// where the next member of an object goes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/status.h"

struct sErrorPayload;

// Enlarges the payload's text so that `capacity` bytes are available or, with 0, releases it.
// Returns success; on failure the payload is unchanged.
using tPayloadGrow = bool (*)(sErrorPayload& payload, uint32_t capacity);

// The grow callback of this module: the next power of two that is at least the request and at
// least 512 bytes; a payload without text gets "{}". Requests above 2147483647 fail.
bool PayloadGrow(sErrorPayload& payload, uint32_t capacity);

struct sErrorPayload {
  int32_t code = 0;
  // Bytes available for the text and its terminator; 0 while there is no text.
  uint32_t capacity = 0;
  tPayloadGrow grow = PayloadGrow;
  // A JSON object ("{}" when empty) while capacity > 0; empty while there is none.
  std::string text;
};

inline bool PayloadHasError(const sErrorPayload& payload) {
  return payload.code < 0;
}
inline bool PayloadHasText(const sErrorPayload& payload) {
  return payload.capacity != 0;
}

// An offset into the payload's text where the next member goes, or none. Every add on a none
// insertion point does nothing and gives none, so a chain of adds needs one check at its end.
using tPayloadInsertion = std::optional<size_t>;

// Gives none when the payload holds an error already. Otherwise code := `code`, the text
// becomes "{}" and the result is the insertion point inside it.
tPayloadInsertion PayloadSetError(sErrorPayload& payload, int32_t code);

// Add one member at `at` (after any member before it) and give the insertion point after it.
// Texts are written as JSON strings: \b \t \n \f \r \" \\ and \u00XX for the other bytes below
// 0x20 and 0x7F; bytes from 0x80 on unchanged. When the text lacks room the payload grows
// until the member fits; when it cannot, the result is none.
tPayloadInsertion PayloadAddText(tPayloadInsertion at, std::string_view key, std::string_view value,
                                 sErrorPayload& payload);
tPayloadInsertion PayloadAddInt(tPayloadInsertion at, std::string_view key, int32_t value,
                                sErrorPayload& payload);
tPayloadInsertion PayloadAddUnsigned(tPayloadInsertion at, std::string_view key, uint32_t value,
                                     sErrorPayload& payload);
// Adds an empty object and gives the insertion point inside it.
tPayloadInsertion PayloadAddObject(tPayloadInsertion at, std::string_view key,
                                   sErrorPayload& payload);
// The insertion point after the nested object whose inner insertion point is `inner` (one
// character past its closing brace), in the enclosing object.
inline tPayloadInsertion PayloadAfterObject(tPayloadInsertion inner) {
  return inner ? tPayloadInsertion(*inner + 1) : std::nullopt;
}

// A member's value as read back.
struct sPayloadValue {
  enum eKind { kText, kNumber, kObject, kOther };
  eKind kind = kOther;
  // kText: the text with its escapes resolved (\u escapes as UTF-8); kObject and kOther
  // (arrays, true, false, null): the value's JSON as written.
  std::string text;
  // kNumber: the value as a signed 32-bit integer. Integers up to 4294967295 keep their
  // 32-bit pattern (an unsigned member reads back through a cast); a number with a fraction or
  // an exponent is read as a floating-point value in the current locale's form and truncated;
  // values beyond the range are clamped.
  int32_t number = 0;
};

// The value of the first member named `key` (compared with its escapes resolved) in the
// top-level object of `text`, or none when there is none or the text is not a JSON object up
// to that member.
std::optional<sPayloadValue> PayloadFindMember(std::string_view text, std::string_view key);

// Carries a status's outcome into the payload by the rule of SetStatus. When the status wins,
// the payload's code becomes the status's and its text is replaced by an object holding
// "file", "line" and "component" of a full status with a file. False only when the payload
// could not grow or take the members.
bool PayloadFromStatus(const sStatus& status, sErrorPayload& payload);

// Records the payload's code with its "component" (the last 9 characters), "file" (the last
// 100) and "line" into the status by the rule of SetStatus. Nothing for a payload at 0 or a
// status holding an error.
void StatusFromPayload(const sErrorPayload& payload, sStatus& status);
