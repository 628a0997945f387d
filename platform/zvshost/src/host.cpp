/*
 * Implements an in-process host whose storage, configuration, objects, queries and enumerators are
 * COM objects over one Database. They share a HostCore through shared_ptr, so it lives until the
 * Host and the last of them are gone. A typical call clears its out place, counts itself with the
 * FaultInjector, which may make it fail, checks its arguments, and then reads or changes the
 * database. Failures leave a description in the thread's COM error information. ObjectFor and
 * StorageFor hand out the existing COM object while one is alive, so equal identifiers give equal
 * pointers.
 */
#include "zvshost/host.h"

#include <cstdio>
#include <vector>

#include "host/zvs_alloc.h"

namespace zvshost {

namespace {

constexpr GUID kIidIErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

std::string Hex32(uint32_t v) {
  // Ten characters and the terminator fit; 26 becomes 0x0000001A.
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
  return b;
}

// Copies up to the terminating zero; a null pointer gives an empty text.
Text FromWide(const WCHAR* s) {
  Text t;
  if (s) {
    for (; *s; ++s)
      t.push_back(static_cast<char16_t>(*s));
  }
  return t;
}

// A zero-terminated copy in the host's allocator; null when memory is exhausted.
WCHAR* ToZvsText(const Text& t) {
  // The extra element holds the terminator: a two-character text asks for 3 * sizeof(WCHAR) bytes.
  // Nothing here keeps the pointer, so the memory belongs to the caller.
  auto* p = static_cast<WCHAR*>(zvsAlloc(static_cast<uint32_t>((t.size() + 1) * sizeof(WCHAR))));
  if (!p)
    return nullptr;
  for (size_t i = 0; i < t.size(); ++i)
    p[i] = static_cast<WCHAR>(t[i]);
  p[t.size()] = 0;
  return p;
}

// ICreateErrorInfo takes non-const, zero-terminated strings, so the text goes into a writable
// vector with its own terminator.
std::vector<OLECHAR> OleText(const std::string& utf8) {
  Text t = Utf16FromUtf8(utf8);
  std::vector<OLECHAR> r(t.begin(), t.end());
  r.push_back(0);
  return r;
}

}  // namespace

// Publishes the description as the calling thread's COM error object. It is best effort: when the
// error object cannot be created it just returns, and the HRESULT the caller reports is
// unaffected.
void SetHostErrorInfo(const GUID& interfaceId, const std::string& description,
                      const std::string& source) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create)) || !create)
    return;
  std::vector<OLECHAR> d = OleText(description);
  std::vector<OLECHAR> s = OleText(source.empty() ? std::string("zvshost") : source);
  create->SetGUID(interfaceId);
  create->SetDescription(d.data());
  create->SetSource(s.data());
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(kIidIErrorInfo, reinterpret_cast<void**>(&info))) && info) {
    // SetErrorInfo takes its own reference, so both local references are released below.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
}

// ---- FaultInjector

void FaultInjector::FailCall(const std::string& method, uint32_t n, Fault fault) {
  // Call numbers start at 1 and count from the injector's creation: with n = 2 the second call of
  // the method fails and the third goes through.
  plans_.emplace(method, Plan{n, false, std::move(fault)});
}

void FaultInjector::FailFrom(const std::string& method, uint32_t n, Fault fault) {
  // With n = 2 the second call and those after it fail, until Clear.
  plans_.emplace(method, Plan{n, true, std::move(fault)});
}

void FaultInjector::Clear() {
  // The counters stay as they are: after three calls and a Clear, a plan meant for the next call
  // needs n = 4.
  plans_.clear();
}

uint32_t FaultInjector::Calls(const std::string& method) const {
  auto it = counters_.find(method);
  return it == counters_.end() ? 0 : it->second;
}

// Counts the call whether or not a plan exists, then returns the fault of the first plan that
// matches. The pointer refers into plans_, so it must not be kept past a Clear.
const Fault* FaultInjector::OnCall(const std::string& method) {
  uint32_t n = ++counters_[method];
  auto range = plans_.equal_range(method);
  for (auto it = range.first; it != range.second; ++it) {
    const Plan& p = it->second;
    if (p.n == n || (p.from && n >= p.n))
      return &p.fault;
  }
  return nullptr;
}

// ---- The COM objects

class ObjectCom;
class StoreCom;

// State shared by the host's COM objects. liveObjects and storage hold plain pointers without a
// reference; the destructors of ObjectCom and StoreCom take them out again, so a pointer found
// there refers to a living COM object.
struct HostCore {
  explicit HostCore(Schema schema) : db(std::move(schema)) {}
  Database db;
  FaultInjector faults;
  bool errorInfoSupported = true;
  // Counts COM objects, not the references to them.
  uint32_t liveInterfaces = 0;
  std::map<GUID, ObjectCom*, GuidLess> liveObjects;
  StoreCom* storage = nullptr;  // not owned; null once released
};

// Reference counting, error information and call accounting shared by every host object.
class ComBase {
 public:
  explicit ComBase(std::shared_ptr<HostCore> core) : core_(std::move(core)) {
    ++core_->liveInterfaces;
  }
  // core_ is still valid here, since members are destroyed after the destructor body; the last COM
  // object may be what frees the core.
  virtual ~ComBase() { --core_->liveInterfaces; }

 protected:
  // Counts the call; true (with *result) when the injector makes it fail.
  bool Faulted(const char* method, const GUID& iid, HRESULT* result) {
    const Fault* f = core_->faults.OnCall(method);
    if (!f)
      return false;
    if (f->withErrorInfo) {
      SetHostErrorInfo(iid, f->description);
    } else {
      // Clears what an earlier failure left on the thread, so the caller cannot mistake it for
      // this call's error.
      SetErrorInfo(0, nullptr);
    }
    *result = f->result;
    return true;
  }
  // Records the method and the reason as error information and hands the result back, so a failing
  // path is one return statement. A resulting text is, for example, IzvsEnumID::Next: count is not
  // 1.
  HRESULT Fail(const char* method, const GUID& iid, HRESULT result, const std::string& what) {
    SetHostErrorInfo(iid, std::string(method) + ": " + what);
    return result;
  }
  HRESULT Fail(const char* method, const GUID& iid, const Status& s) {
    return Fail(method, iid, s.result, s.what);
  }
  // errorInfoSupported changes just this answer; Fail still sets error information when the flag
  // is off. The list names the interfaces the object reports errors for, and IUnknown is not among
  // them.
  HRESULT Supports(const GUID& asked, std::initializer_list<const GUID*> iids) {
    if (!core_->errorInfoSupported)
      return kHrFalse;
    for (const GUID* iid : iids) {
      if (SameGuid(*iid, asked))
        return kHrOk;
    }
    return kHrFalse;
  }

  std::shared_ptr<HostCore> core_;
  // Starts at 1 for the creator, who must adopt that reference or hand it out without a further
  // AddRef.
  ULONG refs_ = 1;
};

// Expanded in the concrete classes because ComBase does not derive from IUnknown. There, one pair
// of functions overrides AddRef and Release of both the main interface and ISupportErrorInfo, so
// the two interfaces share refs_.
#define ZVSHOST_IUNKNOWN()                     \
  ULONG STDMETHODCALLTYPE AddRef() override {  \
    return ++refs_;                            \
  }                                            \
  ULONG STDMETHODCALLTYPE Release() override { \
    ULONG r = --refs_;                         \
    if (r == 0)                                \
      delete this;                             \
    return r;                                  \
  }

// n numbers the interface's methods after the three of IUnknown, so it starts at 3 and skips the
// implemented ones: in ObjectCom, GetID, GetClass and IsType take 3 to 5 and Reserved6 follows.
// These calls bypass the fault injector and set no error information.
#define ZVSHOST_RESERVED(n)                 \
  HRESULT ZVS_CALL Reserved##n() override { \
    return kHrNotImplemented;               \
  }

// QueryInterface of a host object: `self` as tOwn when `own` (the caller has matched the
// identifier against IUnknown and its own interfaces), as ISupportErrorInfo for that identifier,
// and nothing else.
template <class tOwn, class tCom>
HRESULT QueryOwnOrErrorInfo(tCom* self, bool own, REFIID iid, void** out) {
  if (!out)
    return kHrNullArgument;
  *out = nullptr;
  // IUnknown is answered with the tOwn pointer no matter which interface was asked, which keeps
  // the COM rule that an object has a single IUnknown identity. The casts matter because the two
  // interfaces are separate bases with different addresses.
  if (own) {
    *out = static_cast<tOwn*>(self);
  } else if (SameGuid(iid, kIidISupportErrorInfo)) {
    *out = static_cast<ISupportErrorInfo*>(self);
  } else {
    return kHrNoInterface;
  }
  self->AddRef();
  return kHrOk;
}

// Declared ahead because the classes below call them, while their definitions need ObjectCom and
// StoreCom complete.
tComPtr<IzvsObject> ObjectFor(const std::shared_ptr<HostCore>& core, const GUID& id);
tComPtr<IzvsStorage> StorageFor(const std::shared_ptr<HostCore>& core);

// Answers for one attribute. The type is copied when GetMetaAttribute creates the object, so
// GetType does not consult the schema again.
class MetaAttributeCom final : public ComBase, public IzvsMetaAttribute, public ISupportErrorInfo {
 public:
  MetaAttributeCom(std::shared_ptr<HostCore> core, AttrType type)
      : ComBase(std::move(core)), type_(type) {}
  ZVSHOST_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryOwnOrErrorInfo<IzvsMetaAttribute>(
        this, SameGuid(iid, kIidIUnknown) || SameGuid(iid, kIidIzvsMetaAttribute), iid, out);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return Supports(iid, {&kIidIzvsMetaAttribute});
  }
  ZVSHOST_RESERVED(3)
  ZVSHOST_RESERVED(4)
  HRESULT ZVS_CALL GetType(uint32_t* type) override {
    HRESULT hr;
    if (Faulted("IzvsMetaAttribute::GetType", kIidIzvsMetaAttribute, &hr))
      return hr;
    if (!type) {
      return Fail("IzvsMetaAttribute::GetType", kIidIzvsMetaAttribute, kHrNullArgument,
                  "null out place");
    }
    *type = static_cast<uint32_t>(type_);
    return kHrOk;
  }

 private:
  AttrType type_;
};

// Holds just the class identifier and looks the class up in the schema on each GetMetaAttribute
// call; an identifier the schema lacks yields kHrFail there.
class ClassCom final : public ComBase, public IzvsClass, public ISupportErrorInfo {
 public:
  ClassCom(std::shared_ptr<HostCore> core, const GUID& id) : ComBase(std::move(core)), id_(id) {}
  ZVSHOST_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryOwnOrErrorInfo<IzvsClass>(
        this, SameGuid(iid, kIidIUnknown) || SameGuid(iid, kIidIzvsClass), iid, out);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return Supports(iid, {&kIidIzvsClass});
  }
  ZVSHOST_RESERVED(3)
  ZVSHOST_RESERVED(4)
  ZVSHOST_RESERVED(5) ZVSHOST_RESERVED(6) ZVSHOST_RESERVED(7) ZVSHOST_RESERVED(8)
      ZVSHOST_RESERVED(9) ZVSHOST_RESERVED(10) ZVSHOST_RESERVED(11) ZVSHOST_RESERVED(12)
          ZVSHOST_RESERVED(13) ZVSHOST_RESERVED(14) ZVSHOST_RESERVED(15) ZVSHOST_RESERVED(16)
              ZVSHOST_RESERVED(17) ZVSHOST_RESERVED(18) ZVSHOST_RESERVED(19) ZVSHOST_RESERVED(20)
                  ZVSHOST_RESERVED(21) ZVSHOST_RESERVED(22) ZVSHOST_RESERVED(23)
                      ZVSHOST_RESERVED(24) ZVSHOST_RESERVED(25) ZVSHOST_RESERVED(26)
                          ZVSHOST_RESERVED(27) ZVSHOST_RESERVED(28) ZVSHOST_RESERVED(29)
                              ZVSHOST_RESERVED(30) ZVSHOST_RESERVED(31) ZVSHOST_RESERVED(32)
                                  ZVSHOST_RESERVED(33) ZVSHOST_RESERVED(34) ZVSHOST_RESERVED(35)
                                      ZVSHOST_RESERVED(36) ZVSHOST_RESERVED(37) ZVSHOST_RESERVED(38)
                                          ZVSHOST_RESERVED(39) ZVSHOST_RESERVED(40)
                                              ZVSHOST_RESERVED(41) ZVSHOST_RESERVED(42)
                                                  ZVSHOST_RESERVED(43)
                                                      ZVSHOST_RESERVED(44) HRESULT ZVS_CALL
      GetMetaAttribute(uint32_t attr, IzvsMetaAttribute** meta) override {
    // The out place is cleared before the fault check, so the caller sees null on an injected
    // failure too. The null check comes after the fault check, so a call with a bad argument is
    // counted as well. Other methods with an interface out place follow the same order.
    static const char* const kMethod = "IzvsClass::GetMetaAttribute";
    if (meta)
      *meta = nullptr;
    HRESULT hr;
    if (Faulted(kMethod, kIidIzvsClass, &hr))
      return hr;
    if (!meta)
      return Fail(kMethod, kIidIzvsClass, kHrNullArgument, "null out place");
    const ClassInfo* cls = core_->db.schema().Find(id_);
    if (!cls)
      return Fail(kMethod, kIidIzvsClass, kHrFail, "class " + GuidText(id_) + " is gone");
    // An unknown attribute is the caller's mistake and gives kHrInvalidArgument, unlike the
    // kHrFail of a missing class.
    auto it = cls->attributes.find(attr);
    if (it == cls->attributes.end()) {
      return Fail(kMethod, kIidIzvsClass, kHrInvalidArgument,
                  "class " + cls->name + " has no attribute " + Hex32(attr));
    }
    *meta = new MetaAttributeCom(core_, it->second);
    return kHrOk;
  }

 private:
  GUID id_;
};

// Walks a list of identifiers fixed at creation. Objects created or removed later do not change
// it, so an identifier it returns may no longer be in the database.
class EnumCom final : public ComBase, public IzvsEnumID, public ISupportErrorInfo {
 public:
  EnumCom(std::shared_ptr<HostCore> core, std::vector<GUID> ids)
      : ComBase(std::move(core)), ids_(std::move(ids)) {}
  ZVSHOST_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryOwnOrErrorInfo<IzvsEnumID>(
        this, SameGuid(iid, kIidIUnknown) || SameGuid(iid, kIidIzvsEnumID), iid, out);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return Supports(iid, {&kIidIzvsEnumID});
  }
  HRESULT ZVS_CALL Next(uint32_t count, GUID* id, uint32_t* fetched) override {
    static const char* const kMethod = "IzvsEnumID::Next";
    if (fetched)
      *fetched = 0;
    HRESULT hr;
    if (Faulted(kMethod, kIidIzvsEnumID, &hr))
      return hr;
    // Identifiers are handed out one per call; a larger batch is refused, and so is a count of 0.
    if (count != 1)
      return Fail(kMethod, kIidIzvsEnumID, kHrInvalidArgument, "count is not 1");
    if (!id)
      return Fail(kMethod, kIidIzvsEnumID, kHrNullArgument, "null out place");
    // At the end id is left untouched and fetched stays 0: with two identifiers the third call
    // returns kHrFalse, and so do later ones.
    if (next_ >= ids_.size())
      return kHrFalse;
    *id = ids_[next_++];
    if (fetched)
      *fetched = 1;
    return kHrOk;
  }

 private:
  std::vector<GUID> ids_;
  size_t next_ = 0;
};

// Collects a class and its filter terms but keeps no results. StoreCom::EnumObjects reads classId
// and terms and runs the query, so one QueryCom can be run again, or extended between runs.
class QueryCom final : public ComBase, public IzvsQuery, public ISupportErrorInfo {
 public:
  QueryCom(std::shared_ptr<HostCore> core, const GUID& classId)
      : ComBase(std::move(core)), classId_(classId) {}
  ZVSHOST_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryOwnOrErrorInfo<IzvsQuery>(
        this, SameGuid(iid, kIidIUnknown) || SameGuid(iid, kIidIzvsQuery), iid, out);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return Supports(iid, {&kIidIzvsQuery});
  }
  HRESULT ZVS_CALL AddI32Term(uint32_t attr, int32_t value) override {
    Term t;
    t.attr = attr;
    // Kept as a bit pattern: -1 becomes 0xFFFFFFFF.
    t.bits = static_cast<uint32_t>(value);
    return Add("IzvsQuery::AddI32Term", std::move(t));
  }
  HRESULT ZVS_CALL AddStringTerm(uint32_t attr, const WCHAR* value) override {
    // Null is dealt with here, before FromWide would turn it into an empty text. This path counts
    // the call itself and the normal path leaves that to Add, so a call is counted once either
    // way.
    if (!value) {
      HRESULT hr;
      if (Faulted("IzvsQuery::AddStringTerm", kIidIzvsQuery, &hr))
        return hr;
      return Fail("IzvsQuery::AddStringTerm", kIidIzvsQuery, kHrNullArgument, "null text");
    }
    Term t;
    t.attr = attr;
    t.isText = true;
    t.text = FromWide(value);
    return Add("IzvsQuery::AddStringTerm", std::move(t));
  }

  const GUID& classId() const { return classId_; }
  const std::vector<Term>& terms() const { return terms_; }

 private:
  HRESULT Add(const char* method, Term t) {
    HRESULT hr;
    if (Faulted(method, kIidIzvsQuery, &hr))
      return hr;
    // Runs the class query with the new term alone and drops the result, so a term the database
    // rejects fails here and not later in EnumObjects. A rejected term is not kept, and the
    // earlier terms stay as they were.
    std::vector<Term> probe = {t};
    std::vector<GUID> ignored;
    Status s = core_->db.Query(classId_, probe, &ignored);
    if (!s.ok())
      return Fail(method, kIidIzvsQuery, s);
    terms_.push_back(std::move(t));
    return kHrOk;
  }

  GUID classId_;
  std::vector<Term> terms_;
};

// COM face of one database object. It holds the identifier and not the data, so it can outlive the
// object: after a RemoveObject the pointer can still be released normally, while the methods that
// go through Enter fail.
class ObjectCom final : public ComBase, public IzvsObject, public ISupportErrorInfo {
 public:
  ObjectCom(std::shared_ptr<HostCore> core, const GUID& id) : ComBase(std::move(core)), id_(id) {
    // Registers itself so that ObjectFor returns this same pointer while it is alive.
    core_->liveObjects[id_] = this;
  }
  ~ObjectCom() override {
    auto it = core_->liveObjects.find(id_);
    // Erased only when the entry still points here; another ObjectCom registered under the same
    // identifier keeps its entry.
    if (it != core_->liveObjects.end() && it->second == this)
      core_->liveObjects.erase(it);
  }
  ZVSHOST_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryOwnOrErrorInfo<IzvsObject>(
        this, SameGuid(iid, kIidIUnknown) || SameGuid(iid, kIidIzvsObject), iid, out);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return Supports(iid, {&kIidIzvsObject});
  }

  HRESULT ZVS_CALL GetID(GUID* id) override {
    HRESULT hr;
    if (Enter("IzvsObject::GetID", &hr))
      return hr;
    if (!id)
      return Fail("IzvsObject::GetID", kIidIzvsObject, kHrNullArgument, "null out place");
    *id = id_;
    return kHrOk;
  }
  HRESULT ZVS_CALL GetClass(IzvsClass** cls) override {
    if (cls)
      *cls = nullptr;
    HRESULT hr;
    // Enter has just found the object, which is why the Find below is dereferenced without a
    // check.
    if (Enter("IzvsObject::GetClass", &hr))
      return hr;
    if (!cls)
      return Fail("IzvsObject::GetClass", kIidIzvsObject, kHrNullArgument, "null out place");
    *cls = new ClassCom(core_, core_->db.Find(id_)->classId);
    return kHrOk;
  }
  // The answer is the reverse of a bool: 0 when the object's class derives from classId, 1 when it
  // does not, in the manner of S_OK and S_FALSE.
  HRESULT ZVS_CALL IsType(uint32_t mode, const GUID& classId, int32_t* answer) override {
    static const char* const kMethod = "IzvsObject::IsType";
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (!answer)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null out place");
    if (mode != 1)
      return Fail(kMethod, kIidIzvsObject, kHrInvalidArgument, "mode is not 1");
    *answer = core_->db.schema().DerivesFrom(core_->db.Find(id_)->classId, classId) ? 0 : 1;
    return kHrOk;
  }
  ZVSHOST_RESERVED(6)
  HRESULT ZVS_CALL Commit() override {
    HRESULT hr;
    if (Enter("IzvsObject::Commit", &hr))
      return hr;
    // The setters pass values to the database at once, so nothing is pending here; Commit just
    // raises the object's counter.
    ++core_->db.Find(id_)->commits;
    return kHrOk;
  }
  ZVSHOST_RESERVED(8)
  ZVSHOST_RESERVED(9)
  HRESULT ZVS_CALL SetI32(uint32_t attr, int32_t value) override {
    return SetValue("IzvsObject::SetI32", attr, Value::I32(value));
  }
  HRESULT ZVS_CALL SetU32(uint32_t attr, uint32_t value) override {
    return SetValue("IzvsObject::SetU32", attr, Value::U32(value));
  }
  ZVSHOST_RESERVED(12)
  HRESULT ZVS_CALL SetGuid(uint32_t attr, const GUID& value) override {
    return SetValue("IzvsObject::SetGuid", attr, Value::Guid(value));
  }
  HRESULT ZVS_CALL SetString(uint32_t attr, const WCHAR* value) override {
    static const char* const kMethod = "IzvsObject::SetString";
    // SetValue would count the call, so the null path calls Enter itself and returns before
    // reaching it.
    if (!value) {
      HRESULT hr;
      if (Enter(kMethod, &hr))
        return hr;
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null text");
    }
    return SetValue(kMethod, attr, Value::String(FromWide(value)));
  }
  ZVSHOST_RESERVED(15)
  ZVSHOST_RESERVED(16)
  ZVSHOST_RESERVED(17)
  HRESULT ZVS_CALL SetU32Array(uint32_t attr, uint32_t count, const uint32_t* values) override {
    static const char* const kMethod = "IzvsObject::SetU32Array";
    if (count && !values) {
      HRESULT hr;
      if (Enter(kMethod, &hr))
        return hr;
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null values");
    }
    // A null pointer with count 0 gets this far and sets an empty array.
    return SetValue(kMethod, attr, Value::U32Array(std::vector<uint32_t>(values, values + count)));
  }
  ZVSHOST_RESERVED(19)
  ZVSHOST_RESERVED(20)
  ZVSHOST_RESERVED(21)
  HRESULT ZVS_CALL SetReferenceArray(uint32_t attr, uint32_t count,
                                     IzvsObject* const* objects) override {
    static const char* const kMethod = "IzvsObject::SetReferenceArray";
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (count && !objects)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null objects");
    // All entries are resolved before the database is changed, so one bad entry leaves the
    // attribute as it was. Resolve calls GetID on each object, so storing three objects of this
    // host also adds three IzvsObject::GetID calls to the counters, and a fault planned for GetID
    // makes this method fail.
    std::vector<GUID> ids;
    for (uint32_t i = 0; i < count; ++i) {
      GUID id;
      std::string what;
      if (!Resolve(objects[i], &id, &what)) {
        return Fail(kMethod, kIidIzvsObject, kHrInvalidArgument,
                    "entry " + std::to_string(i) + ": " + what);
      }
      ids.push_back(id);
    }
    Status s = core_->db.Set(id_, attr, Value::ReferenceArray(std::move(ids)));
    return s.ok() ? kHrOk : Fail(kMethod, kIidIzvsObject, s);
  }
  ZVSHOST_RESERVED(23)
  HRESULT ZVS_CALL GetU32(uint32_t attr, uint32_t* value) override {
    static const char* const kMethod = "IzvsObject::GetU32";
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (!value)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null out place");
    // Read accepts a single type, so the value is fetched directly and both 32-bit types are
    // allowed. A stored signed -1 comes back as 4294967295.
    Value v;
    Status s = core_->db.Get(id_, attr, &v);
    if (!s.ok())
      return Fail(kMethod, kIidIzvsObject, s);
    // There is no signed read: a signed attribute reads as its bit pattern.
    if (v.type == AttrType::kU32) {
      *value = v.u32;
    } else if (v.type == AttrType::kI32) {
      *value = static_cast<uint32_t>(v.i32);
    } else {
      return Fail(kMethod, kIidIzvsObject, kHrInvalidArgument,
                  "attribute " + Hex32(attr) + " is " + TypeName(v.type) + ", not u32");
    }
    return kHrOk;
  }
  ZVSHOST_RESERVED(25)
  ZVSHOST_RESERVED(26)
  HRESULT ZVS_CALL GetString(uint32_t attr, WCHAR** value) override {
    static const char* const kMethod = "IzvsObject::GetString";
    if (value)
      *value = nullptr;
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (!value)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null out place");
    Value v;
    if (!Read(kMethod, attr, AttrType::kString, &v, &hr))
      return hr;
    *value = ToZvsText(v.text);
    // Null means that the allocation failed; an empty string still yields a block that holds the
    // terminator.
    if (!*value)
      return Fail(kMethod, kIidIzvsObject, kHrOutOfMemory, "zvsAlloc failed");
    return kHrOk;
  }
  ZVSHOST_RESERVED(28)
  ZVSHOST_RESERVED(29)
  ZVSHOST_RESERVED(30)
  HRESULT ZVS_CALL GetU32Array(uint32_t attr, uint32_t capacity, uint32_t* buffer,
                               uint32_t* count) override {
    static const char* const kMethod = "IzvsObject::GetU32Array";
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (!count)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null count");
    Value v;
    if (!Read(kMethod, attr, AttrType::kU32Array, &v, &hr))
      return hr;
    // A null buffer asks for the full size, and capacity is then ignored.
    if (!buffer) {
      *count = static_cast<uint32_t>(v.u32s.size());
      return kHrOk;
    }
    // With five values and a capacity of 3, three are copied, count becomes 3 and the result is
    // still kHrOk. A caller who needs to notice the cut must ask for the size first.
    uint32_t n = static_cast<uint32_t>(v.u32s.size() < capacity ? v.u32s.size() : capacity);
    for (uint32_t i = 0; i < n; ++i)
      buffer[i] = v.u32s[i];
    *count = n;
    return kHrOk;
  }
  ZVSHOST_RESERVED(32)
  ZVSHOST_RESERVED(33)
  ZVSHOST_RESERVED(34)
  HRESULT ZVS_CALL GetReferenceArray(uint32_t attr, uint32_t capacity, IzvsObject** buffer,
                                     uint32_t* count) override {
    static const char* const kMethod = "IzvsObject::GetReferenceArray";
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (!count)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null count");
    Value v;
    if (!Read(kMethod, attr, AttrType::kReferenceArray, &v, &hr))
      return hr;
    // The size includes references to removed objects, since nothing is looked up here.
    if (!buffer) {
      *count = static_cast<uint32_t>(v.refs.size());
      return kHrOk;
    }
    uint32_t n = static_cast<uint32_t>(v.refs.size() < capacity ? v.refs.size() : capacity);
    for (uint32_t i = 0; i < n; ++i) {
      // ObjectFor reuses a living COM object or makes a new one; null means that the referenced
      // object has left the database.
      tComPtr<IzvsObject> o = ObjectFor(core_, v.refs[i]);
      if (!o) {
        // Takes back the entries already delivered: a failure at i = 2 releases and clears
        // buffer[0] and buffer[1], and count goes to 0, so the caller has nothing to release.
        for (uint32_t k = 0; k < i; ++k) {
          buffer[k]->Release();
          buffer[k] = nullptr;
        }
        *count = 0;
        return Fail(kMethod, kIidIzvsObject, kHrFail,
                    "entry " + std::to_string(i) + " of " + Hex32(attr) + " refers to object " +
                        GuidText(v.refs[i]) + ", which was removed");
      }
      // detach passes the reference on to the caller, who must release the entry.
      buffer[i] = o.detach();
    }
    *count = n;
    return kHrOk;
  }
  HRESULT ZVS_CALL AddToReferenceArray(uint32_t attr, IzvsObject* object) override {
    return EditReferenceArray("IzvsObject::AddToReferenceArray", attr, object, true);
  }
  HRESULT ZVS_CALL RemoveFromReferenceArray(uint32_t attr, IzvsObject* object) override {
    return EditReferenceArray("IzvsObject::RemoveFromReferenceArray", attr, object, false);
  }
  // Hands out bare identifiers without looking the objects up, so a reference to a removed object
  // appears in the enumeration, where GetReferenceArray would fail on it.
  HRESULT ZVS_CALL GetReferenceArrayAsEnum(uint32_t flags, uint32_t attr,
                                           IzvsEnumID** items) override {
    static const char* const kMethod = "IzvsObject::GetReferenceArrayAsEnum";
    if (items)
      *items = nullptr;
    HRESULT hr;
    if (Enter(kMethod, &hr))
      return hr;
    if (!items)
      return Fail(kMethod, kIidIzvsObject, kHrNullArgument, "null out place");
    if (flags != 0)
      return Fail(kMethod, kIidIzvsObject, kHrInvalidArgument, "flags are not 0");
    Value v;
    if (!Read(kMethod, attr, AttrType::kReferenceArray, &v, &hr))
      return hr;
    *items = new EnumCom(core_, std::move(v.refs));
    return kHrOk;
  }
  ZVSHOST_RESERVED(39)
  ZVSHOST_RESERVED(40)
  ZVSHOST_RESERVED(41)
  HRESULT ZVS_CALL GetStorage(IzvsStorage** storage) override {
    if (storage)
      *storage = nullptr;
    HRESULT hr;
    if (Enter("IzvsObject::GetStorage", &hr))
      return hr;
    if (!storage) {
      return Fail("IzvsObject::GetStorage", kIidIzvsObject, kHrNullArgument, "null out place");
    }
    *storage = StorageFor(core_).detach();
    return kHrOk;
  }

 private:
  // Counts the call and applies faults; then the object must still exist.
  bool Enter(const char* method, HRESULT* hr) {
    // A true result means stop and return *hr. Read has the opposite sense, with true for success,
    // so the two must not be tested alike.
    if (Faulted(method, kIidIzvsObject, hr))
      return true;
    if (!core_->db.Find(id_)) {
      *hr = Fail(method, kIidIzvsObject, kHrFail, "object " + GuidText(id_) + " was removed");
      return true;
    }
    return false;
  }
  // Fetches an attribute and insists on one type. True means that *v can be used; on false *hr is
  // set and the error information is already recorded, so the caller returns *hr as it is.
  bool Read(const char* method, uint32_t attr, AttrType want, Value* v, HRESULT* hr) {
    Status s = core_->db.Get(id_, attr, v);
    if (!s.ok()) {
      *hr = Fail(method, kIidIzvsObject, s);
      return false;
    }
    if (v->type != want) {
      *hr =
          Fail(method, kIidIzvsObject, kHrInvalidArgument,
               "attribute " + Hex32(attr) + " is " + TypeName(v->type) + ", not " + TypeName(want));
      return false;
    }
    return true;
  }
  HRESULT SetValue(const char* method, uint32_t attr, Value v) {
    HRESULT hr;
    if (Enter(method, &hr))
      return hr;
    Status s = core_->db.Set(id_, attr, std::move(v));
    return s.ok() ? kHrOk : Fail(method, kIidIzvsObject, s);
  }
  // The database identifier of an object handed in; false with a reason when it has none.
  bool Resolve(IzvsObject* object, GUID* id, std::string* what) {
    if (!object) {
      *what = "null object";
      return false;
    }
    // The object is asked through its interface and not cast to ObjectCom, so another
    // implementation is accepted too when its identifier is in this database. A description left
    // by a failing GetID is replaced by the caller's own Fail.
    if (FAILED(object->GetID(id))) {
      *what = "GetID failed";
      return false;
    }
    if (!core_->db.Find(*id)) {
      *what = "object " + GuidText(*id) + " is not in the database";
      return false;
    }
    return true;
  }
  // Appends or removes one reference in a copy of the array, which then goes back to the database
  // whole.
  HRESULT EditReferenceArray(const char* method, uint32_t attr, IzvsObject* object, bool add) {
    HRESULT hr;
    if (Enter(method, &hr))
      return hr;
    GUID id;
    std::string what;
    // Tested before Resolve so that null gives kHrNullArgument; Resolve would lead to
    // kHrInvalidArgument, which is what SetReferenceArray reports for a null entry.
    if (!object)
      return Fail(method, kIidIzvsObject, kHrNullArgument, "null object");
    if (!Resolve(object, &id, &what))
      return Fail(method, kIidIzvsObject, kHrInvalidArgument, what);
    Value v;
    if (!Read(method, attr, AttrType::kReferenceArray, &v, &hr))
      return hr;
    if (add) {
      // Duplicates are not looked for: adding one object twice stores it twice, and a removal then
      // takes out the first of the two.
      v.refs.push_back(id);
    } else {
      auto it = v.refs.begin();
      while (it != v.refs.end() && !SameGuid(*it, id))
        ++it;
      // Not in the array: nothing to remove, reported as S_FALSE.
      if (it == v.refs.end())
        return kHrFalse;
      v.refs.erase(it);
    }
    core_->db.Set(id_, attr, std::move(v));
    return kHrOk;
  }

  GUID id_;
};

// The storage and the configuration: one implementation, counted under either name.
class StoreCom final : public ComBase, public IzvsConfiguration, public ISupportErrorInfo {
 public:
  StoreCom(std::shared_ptr<HostCore> core, bool isConfiguration)
      : ComBase(std::move(core)), isConfiguration_(isConfiguration) {}
  // The configuration is never entered in core_->storage, so this test keeps its destruction from
  // clearing the storage's entry. Once the storage itself is gone, StorageFor makes a new one.
  ~StoreCom() override {
    if (core_->storage == this)
      core_->storage = nullptr;
  }
  ZVSHOST_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Both kinds answer to IzvsStorage, but a plain storage refuses IzvsConfiguration, so a caller
    // can tell them apart by QueryInterface.
    return QueryOwnOrErrorInfo<IzvsConfiguration>(
        this,
        SameGuid(iid, kIidIUnknown) || SameGuid(iid, kIidIzvsStorage) ||
            (isConfiguration_ && SameGuid(iid, kIidIzvsConfiguration)),
        iid, out);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    if (isConfiguration_)
      return Supports(iid, {&kIidIzvsConfiguration, &kIidIzvsStorage});
    return Supports(iid, {&kIidIzvsStorage});
  }
  ZVSHOST_RESERVED(3)
  ZVSHOST_RESERVED(4)
  ZVSHOST_RESERVED(5) ZVSHOST_RESERVED(6) HRESULT ZVS_CALL
      CreateObjectQuery(const GUID& classId, IzvsQuery** query) override {
    // The name depends on the kind, so the two have separate counters and faults: a fault planned
    // for IzvsStorage::CreateObjectQuery does not hit the same call on the configuration. The
    // string is kept in a local because Faulted and Fail take its c_str().
    std::string method = Name("CreateObjectQuery");
    if (query)
      *query = nullptr;
    HRESULT hr;
    if (Faulted(method.c_str(), iid(), &hr))
      return hr;
    if (!query)
      return Fail(method.c_str(), iid(), kHrNullArgument, "null out place");
    // An unknown class is refused here, so a QueryCom made by this method starts with a class the
    // schema knows.
    if (!core_->db.schema().Find(classId)) {
      return Fail(method.c_str(), iid(), kHrInvalidArgument, "unknown class " + GuidText(classId));
    }
    *query = new QueryCom(core_, classId);
    return kHrOk;
  }
  ZVSHOST_RESERVED(8)
  ZVSHOST_RESERVED(9)
  ZVSHOST_RESERVED(10) ZVSHOST_RESERVED(11) ZVSHOST_RESERVED(12) ZVSHOST_RESERVED(13)
      ZVSHOST_RESERVED(14) ZVSHOST_RESERVED(15) ZVSHOST_RESERVED(16) HRESULT ZVS_CALL
      CreateInstance(const GUID& classId, IzvsObject** object) override {
    std::string method = Name("CreateInstance");
    if (object)
      *object = nullptr;
    HRESULT hr;
    if (Faulted(method.c_str(), iid(), &hr))
      return hr;
    if (!object)
      return Fail(method.c_str(), iid(), kHrNullArgument, "null out place");
    // Just the identifier of the new Object is used; the COM object made by ObjectFor looks the
    // data up again on each call.
    Object* o = core_->db.Create(classId);
    if (!o) {
      return Fail(method.c_str(), iid(), kHrInvalidArgument, "unknown class " + GuidText(classId));
    }
    *object = ObjectFor(core_, o->id).detach();
    return kHrOk;
  }
  ZVSHOST_RESERVED(18)
  ZVSHOST_RESERVED(19) HRESULT ZVS_CALL RemoveObject(const GUID& objectId) override {
    std::string method = Name("RemoveObject");
    HRESULT hr;
    if (Faulted(method.c_str(), iid(), &hr))
      return hr;
    // COM objects that already exist for this identifier are left alone; their next call through
    // Enter reports the removal.
    if (!core_->db.Remove(objectId)) {
      return Fail(method.c_str(), iid(), kHrFail, "no object " + GuidText(objectId));
    }
    return kHrOk;
  }
  ZVSHOST_RESERVED(21)
  HRESULT ZVS_CALL GetObject(const GUID& objectId, IzvsObject** object) override {
    std::string method = Name("GetObject");
    if (object)
      *object = nullptr;
    HRESULT hr;
    if (Faulted(method.c_str(), iid(), &hr))
      return hr;
    if (!object)
      return Fail(method.c_str(), iid(), kHrNullArgument, "null out place");
    // While a reference is held, a second call with the same identifier gives the same pointer
    // with one more reference.
    tComPtr<IzvsObject> o = ObjectFor(core_, objectId);
    if (!o)
      return Fail(method.c_str(), iid(), kHrFail, "no object " + GuidText(objectId));
    *object = o.detach();
    return kHrOk;
  }
  ZVSHOST_RESERVED(23)
  ZVSHOST_RESERVED(24)
  ZVSHOST_RESERVED(25) ZVSHOST_RESERVED(26) ZVSHOST_RESERVED(27) ZVSHOST_RESERVED(28)
      ZVSHOST_RESERVED(29) HRESULT ZVS_CALL
      EnumObjects(IzvsQuery* query, IzvsEnumID** items) override {
    std::string method = Name("EnumObjects");
    if (items)
      *items = nullptr;
    HRESULT hr;
    if (Faulted(method.c_str(), iid(), &hr))
      return hr;
    if (!items || !query)
      return Fail(method.c_str(), iid(), kHrNullArgument, "null argument");
    // The class and terms are read from QueryCom itself, which another implementation of IzvsQuery
    // does not offer, so such a query is refused.
    auto* q = dynamic_cast<QueryCom*>(query);
    if (!q)
      return Fail(method.c_str(), iid(), kHrInvalidArgument, "not a query of this host");
    // The query runs now, with its terms as they stand; later changes to the query or the database
    // do not reach the enumerator.
    std::vector<GUID> ids;
    Status s = core_->db.Query(q->classId(), q->terms(), &ids);
    if (!s.ok())
      return Fail(method.c_str(), iid(), s);
    *items = new EnumCom(core_, std::move(ids));
    return kHrOk;
  }
  ZVSHOST_RESERVED(31)
  ZVSHOST_RESERVED(32)
  ZVSHOST_RESERVED(33) HRESULT ZVS_CALL GetStorage(IzvsStorage** storage) override {
    std::string method = Name("GetStorage");
    if (storage)
      *storage = nullptr;
    HRESULT hr;
    if (Faulted(method.c_str(), iid(), &hr))
      return hr;
    if (!storage)
      return Fail(method.c_str(), iid(), kHrNullArgument, "null out place");
    *storage = StorageFor(core_).detach();
    return kHrOk;
  }

 private:
  const GUID& iid() const { return isConfiguration_ ? kIidIzvsConfiguration : kIidIzvsStorage; }
  std::string Name(const char* method) const {
    return std::string(isConfiguration_ ? "IzvsConfiguration::" : "IzvsStorage::") + method;
  }

  bool isConfiguration_;
};

tComPtr<IzvsObject> ObjectFor(const std::shared_ptr<HostCore>& core, const GUID& id) {
  // The database decides first: a removed object gives null even while an ObjectCom for it is
  // still alive.
  if (!core->db.Find(id))
    return nullptr;
  auto it = core->liveObjects.find(id);
  if (it != core->liveObjects.end()) {
    return tComPtr<IzvsObject>::Share(static_cast<IzvsObject*>(it->second));
  }
  // Adopt takes over the count of 1 that a new object starts with, where Share above adds a
  // reference to the living one.
  return tComPtr<IzvsObject>::Adopt(new ObjectCom(core, id));
}

tComPtr<IzvsStorage> StorageFor(const std::shared_ptr<HostCore>& core) {
  if (core->storage) {
    return tComPtr<IzvsStorage>::Share(static_cast<IzvsConfiguration*>(core->storage));
  }
  auto* s = new StoreCom(core, false);
  // The core keeps a plain pointer on purpose of lifetime: a counted one would form a cycle with
  // the storage's core_ and keep both alive for good.
  core->storage = s;
  return tComPtr<IzvsStorage>::Adopt(static_cast<IzvsConfiguration*>(s));
}

// ---- Host

Host::Host(Schema schema) : core_(std::make_shared<HostCore>(std::move(schema))) {
  configuration_ = tComPtr<IzvsConfiguration>::Adopt(new StoreCom(core_, true));
  // The Host holds a reference to this storage, so StorageFor keeps returning the same one while
  // storage_ is held.
  storage_ = StorageFor(core_);
}

Host::~Host() = default;

// Work done directly on the database is not counted and meets no injected faults.
Database& Host::database() {
  return core_->db;
}
FaultInjector& Host::faults() {
  return core_->faults;
}
// Returns a borrowed pointer: no reference is added, so a caller who keeps it beyond the Host must
// call AddRef.
IzvsConfiguration* Host::configuration() {
  return configuration_.get();
}
IzvsStorage* Host::storage() {
  return storage_.get();
}
// Gives null when the database has no such object, and does not pass through the fault injector.
tComPtr<IzvsObject> Host::Object(const GUID& id) {
  return ObjectFor(core_, id);
}
tComPtr<IzvsObject> Host::Create(const GUID& classId) {
  // The type is qualified because inside Host the name Object means the method above. Unlike
  // StoreCom::CreateInstance, this path skips the fault injector, and it returns null when the
  // database creates nothing.
  zvshost::Object* o = core_->db.Create(classId);
  return o ? ObjectFor(core_, o->id) : nullptr;
}
void Host::SetErrorInfoSupport(bool supported) {
  core_->errorInfoSupported = supported;
}
// A new Host reports 2, its configuration and its storage; a higher number shows that further COM
// objects are alive. An object with several references counts once, and events from MakeEvent are
// not included.
uint32_t Host::LiveInterfaces() const {
  return core_->liveInterfaces;
}

}  // namespace zvshost
