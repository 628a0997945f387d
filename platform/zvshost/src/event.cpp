/*
 * Turns plain descriptions of events and changes into the COM objects and raw memory that a
 * consumer reads. MakeEvent wraps a copy of an EventDescription in a reference-counted object
 * whose getters return the stored results, failures included. The payload builders lay out
 * fixed-size byte blocks, and ChangeList keeps objects and id arrays alive behind the raw pointers
 * in its records.
 */
#include "zvshost/event.h"

#include <cstring>

namespace zvshost {

namespace {

class EventCom final : public IzvsEvent {
 public:
  explicit EventCom(EventDescription event) : event_(std::move(event)) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because refs_ is gone once the object deletes itself.
    ULONG r = --refs_;
    if (r == 0)
      delete this;
    return r;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return kHrNullArgument;
    *out = nullptr;
    if (!SameGuid(iid, kIidIUnknown))
      return kHrNoInterface;
    *out = static_cast<IzvsEvent*>(this);
    AddRef();
    return kHrOk;
  }
  HRESULT ZVS_CALL GetValue(int32_t* value) override {
    if (!value)
      return kHrNullArgument;
    // A stored failure leaves the caller's variable untouched.
    if (event_.valueResult >= 0)
      *value = event_.value;
    return event_.valueResult;
  }
  HRESULT ZVS_CALL GetKind(int32_t* kind) override {
    if (!kind)
      return kHrNullArgument;
    if (event_.kindResult >= 0)
      *kind = event_.kind;
    return event_.kindResult;
  }
  HRESULT ZVS_CALL GetPayload(uint32_t capacity, void* buffer, uint32_t* written) override {
    if (!written || (capacity && !buffer))
      return kHrNullArgument;
    *written = 0;
    if (event_.payloadResult < 0)
      return event_.payloadResult;
    // A short buffer truncates the payload: 80 bytes into a capacity of 48 copies 48, and written
    // says 48, not 80.
    size_t n = event_.payload.size() < capacity ? event_.payload.size() : capacity;
    if (n)
      std::memcpy(buffer, event_.payload.data(), n);
    *written = static_cast<uint32_t>(n);
    return event_.payloadResult;
  }

 private:
  ~EventCom() = default;
  EventDescription event_;
  ULONG refs_ = 1;
};

void PutText(std::vector<uint8_t>* p, size_t offset, const std::string& text) {
  // A text of 32 bytes or more fills its field with no terminator; a shorter one keeps the zeros
  // already there.
  size_t n = text.size() < 32 ? text.size() : 32;
  std::memcpy(p->data() + offset, text.data(), n);
}

}  // namespace

tComPtr<IzvsEvent> MakeEvent(const EventDescription& event) {
  return tComPtr<IzvsEvent>::Adopt(new EventCom(event));
}

std::vector<uint8_t> CommandPayload(const std::string& provider, const GUID& objectId,
                                    const std::string& command) {
  std::vector<uint8_t> p(80, 0);
  PutText(&p, 0, provider);
  std::memcpy(p.data() + 32, &objectId, sizeof objectId);
  PutText(&p, 48, command);
  return p;
}

std::vector<uint8_t> TimestampPayload(const std::string& provider, const std::string& command,
                                      uint64_t a, uint64_t b) {
  std::vector<uint8_t> p(112, 0);
  PutText(&p, 0, provider);
  PutText(&p, 48, command);
  std::memcpy(p.data() + 80, &a, sizeof a);
  std::memcpy(p.data() + 88, &b, sizeof b);
  return p;
}

void ChangeList::Add(IzvsObject* object, std::vector<uint32_t> ids) {
  // The entry lives on the heap so that the pointers stored in the record survive growth of
  // entries_.
  auto e = std::make_unique<Entry>();
  e->object = tComPtr<IzvsObject>::Share(object);
  e->ids = std::move(ids);
  records_.push_back(
      ChangeRecord{e->object.get(), static_cast<uint32_t>(e->ids.size()), e->ids.data()});
  entries_.push_back(std::move(e));
}

}  // namespace zvshost
