// Error payload member lookup. The input is a key (its length in the first byte, up to 31)
// and a text: the lookup reads the text as given, and a payload built with the key and the
// text as a member must give that member back, byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/error_payload.h"
#include "support/status.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "payload: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t keyLength = std::min<size_t>(data[0] & 31, size - 1);
  const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLength);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLength),
                              size - 1 - keyLength);

  const auto found = PayloadFindMember(text, key);
  if (found && found->kind == sPayloadValue::kNumber) {
    (void)found->number;
  }

  sErrorPayload payload;
  tPayloadInsertion at = PayloadSetError(payload, -50);
  Check(at.has_value(), "PayloadSetError on a fresh payload");
  at = PayloadAddText(at, key, text, payload);
  at = PayloadAddInt(at, "number", static_cast<int32_t>(size) - 100, payload);
  tPayloadInsertion inner = PayloadAddObject(at, "nested", payload);
  inner = PayloadAddText(inner, key, text, payload);
  at = PayloadAfterObject(inner);
  at = PayloadAddUnsigned(at, "unsigned", 0xFFFFFFF0u, payload);
  Check(at.has_value(), "members fit after growing");
  Check(payload.text.size() < payload.capacity, "text and terminator within the capacity");

  const auto member = PayloadFindMember(payload.text, key);
  Check(member.has_value() && member->kind == sPayloadValue::kText && member->text == text,
        "a text member reads back as written");
  if (key != "number") {
    const auto number = PayloadFindMember(payload.text, "number");
    Check(number && number->kind == sPayloadValue::kNumber &&
              number->number == static_cast<int32_t>(size) - 100,
          "a number member reads back");
  }
  if (key != "number" && key != "nested") {
    const auto nested = PayloadFindMember(payload.text, "nested");
    Check(nested && nested->kind == sPayloadValue::kObject, "an object member reads back");
    const auto again = PayloadFindMember(nested->text, key);
    Check(again && again->kind == sPayloadValue::kText && again->text == text,
          "the nested member reads back");
  }

  // The payload's members carried into a status and back.
  sStatus status;
  InitStatus(status);
  StatusFromPayload(payload, status);
  Check(StatusHasError(status), "the payload's error reaches the status");
  sErrorPayload back;
  Check(PayloadFromStatus(status, back), "a status fits into a payload");
  return 0;
}
