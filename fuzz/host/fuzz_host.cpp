// Host values: what the configuration host hands the resource expert. Each input is a short
// session on the sample "mixed" (a fresh system root, host and expert, one refresh), then up to
// eight steps read from the input: provider commands and timestamp checks with fuzzed fields,
// events with fuzzed kinds, values, payloads and failing event calls, user edits of attributes
// followed by their change lists, ObjectChanged and refreshes.
//
// Oracle: the reference host's database stays consistent (no reference names a removed object,
// checked after every step), a refresh answers 0, no exception leaves the expert, and once the
// expert is released it holds no host interface any more (nothing leaks; the sanitizers watch
// the memory).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fuzz_files.h"
#include "expert/component_info.h"
#include "expert/provider_commands.h"
#include "files/pxi_paths.h"
#include "host/host_schema.h"
#include "sweeps/reference_check.h"
#include "zvshost/event.h"
#include "zvshost/host.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "host: %s\n", what);
    std::abort();
  }
}

// The input, read front to back; past its end every read gives zeros.
class tReader {
 public:
  tReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | Byte();
    return v;
  }
  std::string Text(size_t max) {
    const size_t n = Byte() % (max + 1);
    std::string out;
    for (size_t i = 0; i < n && !done(); ++i)
      out += static_cast<char>(Byte());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The expert's provider commands, from its own table: the providers without repeats in the
// order they first appear, and the commands in order.
struct tCommandNames {
  std::vector<const char*> providers, commands;
  tCommandNames() {
    for (size_t i = 0; i < ProviderCommandCount(); ++i) {
      const sProviderCommandName c = ProviderCommandAt(i);
      if (std::find_if(providers.begin(), providers.end(), [&](const char* p) {
            return std::strcmp(p, c.provider) == 0;
          }) == providers.end())
        providers.push_back(c.provider);
      commands.push_back(c.command);
    }
  }
};
const tCommandNames& CommandNames() {
  static const tCommandNames names;
  return names;
}
// Attributes a user edits, and ones of the tree and the system that a change list may name.
const uint32_t kAttributes[] = {kAttrChassisModel,
                                kAttrChassisVendor,
                                kAttrChassisNumber,
                                kAttrChassisSerialNumber,
                                kAttrChassisFlags,
                                kAttrTriggerBusReservations,
                                kAttrTriggerBusNumber,
                                kAttrTriggerBridgeToFirstLine0,
                                kAttrTriggerBridgeToSecondLine0,
                                kAttrSlotModuleModel,
                                kAttrSystemControllerModel,
                                kAttrSystemControllerVendor,
                                kAttrChildren,
                                kAttrChassisTriggerBuses};

template <class T, size_t N>
const T& Pick(const T (&table)[N], uint8_t b) {
  return table[b % N];
}

std::string Name(tReader& in, const char* const* table, size_t count) {
  const uint8_t b = in.Byte();
  return b < 0xF0 ? table[b % count] : in.Text(40);
}

// An object of the database: the top three bits choose the class (the last choice any class),
// the others the object among those of that class; 0xFF names no object.
GUID Object(const zvshost::Database& db, uint8_t b) {
  static const GUID* const kClasses[] = {
      &kClassChassis,    &kClassTriggerBus, &kClassTriggerBridge, &kClassPeripheralSlot,
      &kClassSystemSlot, &kClassPxiSystem,  &kClassBridge};
  if (b == 0xFF)
    return GUID{};
  const size_t kind = b >> 5;
  std::vector<GUID> ids;
  for (const zvshost::Object* o : db.Objects()) {
    if (kind >= std::size(kClasses) || std::memcmp(&o->classId, kClasses[kind], sizeof(GUID)) == 0)
      ids.push_back(o->id);
  }
  return ids.empty() ? GUID{} : ids[(b & 31) % ids.size()];
}

// Sets attr of the object to a value of its declared type made from the input, as a user's
// edit would.
void Edit(zvshost::Database& db, const GUID& id, uint32_t attr, tReader& in) {
  zvshost::AttrType type;
  if (!db.TypeOf(id, attr, &type).ok())
    return;
  zvshost::Value value;
  switch (type) {
    case zvshost::AttrType::kI32:
      value = zvshost::Value::I32(static_cast<int32_t>(in.U32()));
      break;
    case zvshost::AttrType::kU32:
      value = zvshost::Value::U32(in.Byte() < 0x80 ? in.Byte() : in.U32());
      break;
    case zvshost::AttrType::kString: {
      const std::string text = in.Text(48);
      value = zvshost::Value::String(zvshost::Text(text.begin(), text.end()));
      break;
    }
    case zvshost::AttrType::kU32Array: {
      std::vector<uint32_t> items;
      for (uint8_t n = in.Byte() % 9; n > 0; --n)
        items.push_back(in.Byte() % 4);
      value = zvshost::Value::U32Array(items);
      break;
    }
    default:
      return;
  }
  db.Set(id, attr, value);
}

void CheckDatabase(const zvshost::Database& db) {
  const std::vector<std::string> dangling = kopxie_sweep::DanglingReferences(db);
  if (!dangling.empty()) {
    std::fprintf(stderr, "%s\n", dangling.front().c_str());
  }
  Check(dangling.empty(), "no reference names a removed object");
}

void Step(zvshost::Host& host, IzvsResourceExpert4* expert, tReader& in) {
  IzvsConfiguration* configuration = host.configuration();
  zvshost::Database& db = host.database();
  switch (in.Byte() % 6) {
    case 0: {  // a provider command, its payload bytes partly overwritten
      const tCommandNames& names = CommandNames();
      const std::string provider = Name(in, names.providers.data(), names.providers.size());
      const std::string command = Name(in, names.commands.data(), names.commands.size());
      std::vector<uint8_t> payload =
          zvshost::CommandPayload(provider, Object(db, in.Byte()), command);
      for (uint8_t n = in.Byte() % 4; n > 0; --n)
        payload[in.Byte() % payload.size()] = in.Byte();
      auto event = zvshost::MakeEvent(1, static_cast<int32_t>(in.Byte()), payload);
      expert->HandleEvent(configuration, event.get());
      break;
    }
    case 1: {  // a timestamp check
      const uint64_t a = static_cast<uint64_t>(in.U32()) << 32 | in.U32();
      const uint64_t b = static_cast<uint64_t>(in.U32()) << 32 | in.U32();
      auto event = zvshost::MakeEvent(
          1, 0, zvshost::TimestampPayload("PXI Provider 4.0", "RmUpdateTimestamp", a, b));
      expert->HandleEvent(configuration, event.get());
      break;
    }
    case 2: {  // any event, any payload, event calls that fail
      zvshost::EventDescription wanted;
      wanted.kind = static_cast<int8_t>(in.Byte());
      wanted.value = static_cast<int32_t>(in.U32());
      const std::string bytes = in.Text(160);
      wanted.payload.assign(bytes.begin(), bytes.end());
      const uint8_t failures = in.Byte();
      const HRESULT failed = static_cast<HRESULT>(0x80004005);
      wanted.kindResult = (failures & 1) ? failed : (failures & 8) ? 1 : 0;
      wanted.valueResult = (failures & 2) ? failed : 0;
      wanted.payloadResult = (failures & 4) ? failed : 0;
      auto event = zvshost::MakeEvent(wanted);
      expert->HandleEvent(configuration, event.get());
      break;
    }
    case 3: {  // user edits and their change list
      zvshost::ChangeList changes;
      std::vector<tComPtr<IzvsObject>> held;
      std::vector<IzvsObject*> objects;
      for (uint8_t n = in.Byte() % 4 + 1; n > 0; --n) {
        const GUID id = Object(db, in.Byte());
        tComPtr<IzvsObject> object = host.Object(id);
        if (!object)
          continue;
        std::vector<uint32_t> ids;
        for (uint8_t m = in.Byte() % 4 + 1; m > 0; --m) {
          const uint8_t b = in.Byte();
          const uint32_t attr = b < 0xF0 ? Pick(kAttributes, b) : in.U32();
          if (in.Byte() & 1)
            Edit(db, id, attr, in);
          ids.push_back(attr);
        }
        changes.Add(object.get(), ids);
        objects.push_back(object.get());
        held.push_back(std::move(object));
      }
      expert->ObjectsChanged(0, 0, static_cast<uint32_t>(objects.size()), objects.data(),
                             changes.size(), changes.records());
      break;
    }
    case 4: {  // one object changed
      tComPtr<IzvsObject> object = host.Object(Object(db, in.Byte()));
      expert->ObjectChanged(object.get(), in.Byte());
      break;
    }
    default:
      Check(expert->Refresh(configuration, static_cast<int8_t>(in.Byte())) == 0,
            "a refresh answers 0");
      break;
  }
}

// The sample "mixed", copied into a fresh system root.
void PutSample() {
  namespace fs = std::filesystem;
  static const std::string root = fuzz::Scratch().path() + "/root";
  std::error_code e;
  fs::remove_all(root, e);
  fs::copy(KOPXIE_FUZZ_SAMPLES "/mixed", root, fs::copy_options::recursive, e);
  Check(!e, "the sample copies");
  static const bool set = [] {
    setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    });
    return true;
  }();
  (void)set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PutSample();
  tReader in(data, size);
  {
    zvshost::Host host;
    const uint32_t own = host.LiveInterfaces();
    IzvsResourceExpert4* expert = nullptr;
    Check(CreateResourceExpert(kComponentId, &expert) == 0 && expert != nullptr, "an expert");
    Check(expert->SetConfiguration(host.configuration(), 0) == 0, "SetConfiguration");
    Check(expert->Refresh(host.configuration(), 0) == 0, "the first refresh answers 0");
    CheckDatabase(host.database());
    for (int step = 0; step < 8 && !in.done(); ++step) {
      Step(host, expert, in);
      CheckDatabase(host.database());
    }
    Check(expert->Release() == 0, "the last reference releases the expert");
    Check(host.LiveInterfaces() == own, "the released expert holds no host interface");
  }
  ResetRegistryCachesForTesting();
  return 0;
}
