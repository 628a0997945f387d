#pragma once
// Event objects and change records as the host hands them to the expert.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/host_framework.h"

namespace zvshost {

struct EventDescription {
  int32_t kind = 0;
  int32_t value = 0;
  std::vector<uint8_t> payload;
  // Results of the three calls (success by default; a non-negative value other than 0 is a
  // success too).
  HRESULT kindResult = 0;
  HRESULT valueResult = 0;
  HRESULT payloadResult = 0;
};

// An event: GetKind and GetValue answer the EventDescription's values, GetPayload copies up to its
// capacity.
tComPtr<IzvsEvent> MakeEvent(const EventDescription& event);
inline tComPtr<IzvsEvent> MakeEvent(int32_t kind, int32_t value,
                                    std::vector<uint8_t> payload = {}) {
  EventDescription event;
  event.kind = kind;
  event.value = value;
  event.payload = std::move(payload);
  return MakeEvent(event);
}

// The 80-byte command payload: provider name (32 bytes, zero-padded) at 0, object identifier at
// 32, command name (32 bytes) at 48. Longer names are cut at 32 bytes.
std::vector<uint8_t> CommandPayload(const std::string& provider, const GUID& objectId,
                                    const std::string& command);
// The 112-byte timestamp payload: provider at 0, command at 48, value A at 80, value B at 88.
std::vector<uint8_t> TimestampPayload(const std::string& provider, const std::string& command,
                                      uint64_t a, uint64_t b);

// Change records for ObjectsChanged: each holds a reference to its object and owns its list of
// attribute identifiers.
class ChangeList {
 public:
  void Add(IzvsObject* object, std::vector<uint32_t> ids);
  const ChangeRecord* records() const { return records_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(records_.size()); }

 private:
  struct Entry {
    tComPtr<IzvsObject> object;
    std::vector<uint32_t> ids;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<ChangeRecord> records_;
};

}  // namespace zvshost
