/*
 * Turns the host's result codes into C++ exceptions and back. A wrapper makes its host call,
 * passes the result to CheckZvsResult with the method's name, the object and the interface
 * identifier, and returns the out value. A negative result becomes a CzvsException, which collects
 * the host's error information while it is constructed. The exception unwinds through the tree
 * editing at the end, skipping the steps still to come, until HostBoundaryResult maps it to a
 * result code again. References handed out by the host end up in tComPtr, so unwinding releases
 * them.
 */
#include "host/call_wrappers.h"

#include <new>

#include "host/host_schema.h"
#include "host/zvs_alloc.h"

namespace {

// Owns one BSTR of the error information.
class tBstr {
 public:
  tBstr() = default;
  // Not copyable, because two owners would free the same string twice.
  tBstr(const tBstr&) = delete;
  tBstr& operator=(const tBstr&) = delete;
  ~tBstr() { SysFreeString(b_); }
  // Gives the bare slot without freeing what it holds, unlike tComPtr::put, so one tBstr may take
  // only one out argument.
  BSTR* put() { return &b_; }
  tWideString text() const {
    if (!b_)
      return tWideString();
    // The length comes from the BSTR itself and not from a terminator, so a text with embedded
    // zeros is kept whole.
    return tWideString(reinterpret_cast<const WCHAR*>(b_), SysStringLen(b_));
  }

 private:
  BSTR b_ = nullptr;
};

// Frees a block that the host allocated with zvsAlloc.
struct tZvsBlock {
  void* p = nullptr;
  ~tZvsBlock() { zvsFree(p); }
};

}  // namespace

// The method name and the result are stored before the host is asked anything, so every early
// return below still leaves an exception that HostBoundaryResult can map.
CzvsException::CzvsException(const char* methodName, IUnknown* object, const GUID& interfaceId,
                             HRESULT result)
    : std::runtime_error(methodName), result_(result) {
  if (!object)
    return;
  tComPtr<ISupportErrorInfo> support;
  if (FAILED(
          object->QueryInterface(kIidISupportErrorInfo, reinterpret_cast<void**>(support.put()))) ||
      !support) {
    return;
  }
  // The answer "no" is S_FALSE (1), which FAILED would let through, hence the comparison with 0.
  if (support->InterfaceSupportsErrorInfo(interfaceId) != 0)
    return;
  tComPtr<IErrorInfo> info;
  // GetErrorInfo also says "nothing there" with 1. A successful call takes the error object off
  // the thread, so it can be fetched only once per failure.
  if (GetErrorInfo(0, info.put()) != 0 || !info)
    return;
  // Collected in locals first: if GetSource fails, the four values already read are dropped and
  // the members keep their defaults.
  tBstr description, helpFile, source;
  GUID guid{};
  DWORD helpContext = 0;
  if (FAILED(info->GetDescription(description.put())))
    return;
  if (FAILED(info->GetGUID(&guid)))
    return;
  if (FAILED(info->GetHelpContext(&helpContext)))
    return;
  if (FAILED(info->GetHelpFile(helpFile.put())))
    return;
  if (FAILED(info->GetSource(source.put())))
    return;
  errorGuid_ = guid;
  helpContext_ = helpContext;
  description_ = description.text();
  helpFile_ = helpFile.text();
  source_ = source.text();
}

void CheckZvsResult(HRESULT result, const char* methodName, IUnknown* object,
                    const GUID& interfaceId) {
  // Positive codes pass as success: kHrFalse (1) does not throw, which ZvsNext depends on, while
  // kHrFail (0x80004005) is negative as a signed HRESULT and does.
  if (result < 0)
    throw CzvsException(methodName, object, interfaceId, result);
}

HRESULT HostBoundaryResult() noexcept {
  try {
    // Rethrows the exception in flight so that the clauses below can sort it by type. With no
    // exception in flight this statement ends the program through std::terminate.
    throw;
  } catch (const CzvsException& e) {
    return e.result();
  } catch (HRESULT bare) {
    // Only the schema mismatch keeps its value; another bare HRESULT, such as kHrInvalidArgument,
    // comes out as kHrFail.
    return bare == kHrSchemaMismatch ? bare : kHrFail;
  } catch (const std::bad_alloc&) {
    return kHrOutOfMemory;
  } catch (...) {
    return kHrFail;
  }
}

// The thrown type has to be exactly HRESULT: catch clauses do not convert between integer types,
// so a different one would reach the catch-all and come out as kHrFail.
void ThrowSchemaMismatch() {
  throw static_cast<HRESULT>(kHrSchemaMismatch);
}

// ---- IzvsMetaAttribute

uint32_t ZvsGetType(IzvsMetaAttribute* meta) {
  // The host call is an argument of the check, so it has finished and filled the variable before
  // the result is examined. The other wrappers use the same pattern.
  uint32_t type = 0;
  CheckZvsResult(meta->GetType(&type), "IzvsMetaAttribute::GetType", meta, kIidIzvsMetaAttribute);
  return type;
}

// ---- IzvsObject

namespace {
// Fixes the interface identifier for the IzvsObject wrappers; CzvsException uses it to ask whether
// error information exists for that interface.
void CheckObject(HRESULT hr, const char* method, IzvsObject* object) {
  CheckZvsResult(hr, method, object, kIidIzvsObject);
}
}  // namespace

GUID ZvsGetID(IzvsObject* object) {
  GUID id{};
  CheckObject(object->GetID(&id), "IzvsObject::GetID", object);
  return id;
}

tComPtr<IzvsClass> ZvsGetClass(IzvsObject* object) {
  // The pointer owns whatever the host writes, so a reference delivered together with a negative
  // result is released when the check throws.
  tComPtr<IzvsClass> cls;
  CheckObject(object->GetClass(cls.put()), "IzvsObject::GetClass", object);
  return cls;
}

int32_t ZvsIsType(IzvsObject* object, const GUID& classId) {
  // Starts at 1, "not of this class", so a successful call that leaves the answer unwritten is no
  // match in ZvsIsOfClass.
  int32_t answer = 1;
  CheckObject(object->IsType(1, classId, &answer), "IzvsObject::IsType", object);
  return answer;
}

void ZvsCommit(IzvsObject* object) {
  CheckObject(object->Commit(), "IzvsObject::Commit", object);
}

void ZvsSetI32(IzvsObject* object, uint32_t attr, int32_t value) {
  CheckObject(object->SetI32(attr, value), "IzvsObject::SetI32", object);
}

void ZvsSetU32(IzvsObject* object, uint32_t attr, uint32_t value) {
  CheckObject(object->SetU32(attr, value), "IzvsObject::SetU32", object);
}

void ZvsSetGuid(IzvsObject* object, uint32_t attr, const GUID& value) {
  CheckObject(object->SetGuid(attr, value), "IzvsObject::SetGuid", object);
}

void ZvsSetString(IzvsObject* object, uint32_t attr, const WCHAR* value) {
  CheckObject(object->SetString(attr, value), "IzvsObject::SetString", object);
}

void ZvsSetU32Array(IzvsObject* object, uint32_t attr, const std::vector<uint32_t>& values) {
  // An empty vector gives count 0, and its data() may then be null.
  CheckObject(object->SetU32Array(attr, static_cast<uint32_t>(values.size()), values.data()),
              "IzvsObject::SetU32Array", object);
}

void ZvsSetReferenceArray(IzvsObject* object, uint32_t attr, uint32_t count,
                          IzvsObject* const* objects) {
  CheckObject(object->SetReferenceArray(attr, count, objects), "IzvsObject::SetReferenceArray",
              object);
}

void ZvsSetReferenceArray(IzvsObject* object, uint32_t attr,
                          const std::vector<tComPtr<IzvsObject>>& objects) {
  // The host wants plain pointers. These are borrowed: the tComPtr elements of objects keep the
  // references during the call.
  std::vector<IzvsObject*> raw;
  raw.reserve(objects.size());
  for (const auto& o : objects)
    raw.push_back(o.get());
  ZvsSetReferenceArray(object, attr, static_cast<uint32_t>(raw.size()), raw.data());
}

uint32_t ZvsGetU32(IzvsObject* object, uint32_t attr) {
  uint32_t value = 0;
  CheckObject(object->GetU32(attr, &value), "IzvsObject::GetU32", object);
  return value;
}

tWideString ZvsGetString(IzvsObject* object, uint32_t attr) {
  tZvsBlock block;
  WCHAR* text = nullptr;
  HRESULT hr = object->GetString(attr, &text);
  // Handed to the block before the check, so the host's text is freed both after the copy below
  // and when CheckObject throws.
  block.p = text;
  CheckObject(hr, "IzvsObject::GetString", object);
  return text ? tWideString(text) : tWideString();
}

std::vector<uint32_t> ZvsGetU32Array(IzvsObject* object, uint32_t attr) {
  uint32_t count = 0;
  // The null buffer makes this call report only the number of entries, which sizes the buffer for
  // the second call.
  CheckObject(object->GetU32Array(attr, 0, nullptr, &count), "IzvsObject::GetU32Array", object);
  std::vector<uint32_t> values(count);
  if (count == 0)
    return values;
  uint32_t copied = 0;
  CheckObject(object->GetU32Array(attr, count, values.data(), &copied), "IzvsObject::GetU32Array",
              object);
  // The second call may report another number than the first. With count 5, copied 3 shortens the
  // vector to 3, and copied 7 stays at 5, the space that was offered.
  values.resize(copied < count ? copied : count);
  return values;
}

std::vector<tComPtr<IzvsObject>> ZvsGetReferenceArray(IzvsObject* object, uint32_t attr) {
  uint32_t count = 0;
  CheckObject(object->GetReferenceArray(attr, 0, nullptr, &count), "IzvsObject::GetReferenceArray",
              object);
  std::vector<tComPtr<IzvsObject>> objects;
  if (count == 0)
    return objects;
  // Filled with null, so a slot that the host counts but does not write becomes an empty tComPtr.
  std::vector<IzvsObject*> raw(count, nullptr);
  // Everything that can run out of memory comes before the host hands out references.
  objects.reserve(count);
  uint32_t copied = 0;
  HRESULT hr = object->GetReferenceArray(attr, count, raw.data(), &copied);
  if (copied > count)
    copied = count;
  // Take over what was handed out before checking, so a failure leaks nothing.
  for (uint32_t i = 0; i < copied; ++i)
    objects.push_back(tComPtr<IzvsObject>::Adopt(raw[i]));
  CheckObject(hr, "IzvsObject::GetReferenceArray", object);
  return objects;
}

void ZvsAddToReferenceArray(IzvsObject* object, uint32_t attr, IzvsObject* item) {
  CheckObject(object->AddToReferenceArray(attr, item), "IzvsObject::AddToReferenceArray", object);
}

void ZvsRemoveFromReferenceArray(IzvsObject* object, uint32_t attr, IzvsObject* item) {
  CheckObject(object->RemoveFromReferenceArray(attr, item), "IzvsObject::RemoveFromReferenceArray",
              object);
}

tComPtr<IzvsEnumID> ZvsGetReferenceArrayAsEnum(IzvsObject* object, uint32_t attr) {
  tComPtr<IzvsEnumID> items;
  CheckObject(object->GetReferenceArrayAsEnum(0, attr, items.put()),
              "IzvsObject::GetReferenceArrayAsEnum", object);
  return items;
}

tComPtr<IzvsStorage> ZvsGetStorage(IzvsObject* object) {
  tComPtr<IzvsStorage> storage;
  CheckObject(object->GetStorage(storage.put()), "IzvsObject::GetStorage", object);
  return storage;
}

// ---- IzvsClass

tComPtr<IzvsMetaAttribute> ZvsGetMetaAttribute(IzvsClass* cls, uint32_t attr) {
  tComPtr<IzvsMetaAttribute> meta;
  // An attribute that the class does not have is a failure of the host call, so it arrives as a
  // CzvsException and not as an empty pointer.
  CheckZvsResult(cls->GetMetaAttribute(attr, meta.put()), "IzvsClass::GetMetaAttribute", cls,
                 kIidIzvsClass);
  return meta;
}

// ---- IzvsStorage and IzvsConfiguration share the calls; only the names and identifiers differ.

namespace {

// What an error report needs to tell the two interfaces apart: the identifier to query and the
// method names for what(). The identifier is held by reference, so it must outlive the table, as
// the namespace-level constants do.
struct tStorageNames {
  const GUID& iid;
  const char* createInstance;
  const char* createObjectQuery;
  const char* getObject;
  const char* enumObjects;
  const char* removeObject;
};

const tStorageNames kStorageNames{
    kIidIzvsStorage,          "IzvsStorage::CreateInstance", "IzvsStorage::CreateObjectQuery",
    "IzvsStorage::GetObject", "IzvsStorage::EnumObjects",    "IzvsStorage::RemoveObject"};
const tStorageNames kConfigurationNames{kIidIzvsConfiguration,
                                        "IzvsConfiguration::CreateInstance",
                                        "IzvsConfiguration::CreateObjectQuery",
                                        "IzvsConfiguration::GetObject",
                                        "IzvsConfiguration::EnumObjects",
                                        "IzvsConfiguration::RemoveObject"};

// Serves both interfaces, since IzvsConfiguration derives from IzvsStorage and its pointer
// converts. The table n must belong to the interface the caller started from, or the exception
// names the wrong one.
tComPtr<IzvsObject> CreateInstanceOn(IzvsStorage* s, const GUID& classId, const tStorageNames& n) {
  tComPtr<IzvsObject> object;
  CheckZvsResult(s->CreateInstance(classId, object.put()), n.createInstance, s, n.iid);
  return object;
}

tComPtr<IzvsQuery> CreateObjectQueryOn(IzvsStorage* s, const GUID& classId,
                                       const tStorageNames& n) {
  tComPtr<IzvsQuery> query;
  CheckZvsResult(s->CreateObjectQuery(classId, query.put()), n.createObjectQuery, s, n.iid);
  return query;
}

tComPtr<IzvsObject> GetObjectOn(IzvsStorage* s, const GUID& objectId, const tStorageNames& n) {
  tComPtr<IzvsObject> object;
  // The identifier of a removed object makes this call fail, so a reference left behind in another
  // object shows up as an exception here.
  CheckZvsResult(s->GetObject(objectId, object.put()), n.getObject, s, n.iid);
  return object;
}

tComPtr<IzvsEnumID> EnumObjectsOn(IzvsStorage* s, IzvsQuery* query, const tStorageNames& n) {
  tComPtr<IzvsEnumID> items;
  CheckZvsResult(s->EnumObjects(query, items.put()), n.enumObjects, s, n.iid);
  return items;
}

// Deletes the object only; entries for it in its parents' and children's lists stay unless
// UnlinkObject has taken them out before.
void RemoveObjectOn(IzvsStorage* s, const GUID& objectId, const tStorageNames& n) {
  CheckZvsResult(s->RemoveObject(objectId), n.removeObject, s, n.iid);
}

}  // namespace

tComPtr<IzvsObject> ZvsCreateInstance(IzvsStorage* storage, const GUID& classId) {
  return CreateInstanceOn(storage, classId, kStorageNames);
}
tComPtr<IzvsQuery> ZvsCreateObjectQuery(IzvsStorage* storage, const GUID& classId) {
  return CreateObjectQueryOn(storage, classId, kStorageNames);
}
tComPtr<IzvsObject> ZvsGetObject(IzvsStorage* storage, const GUID& objectId) {
  return GetObjectOn(storage, objectId, kStorageNames);
}
tComPtr<IzvsEnumID> ZvsEnumObjects(IzvsStorage* storage, IzvsQuery* query) {
  return EnumObjectsOn(storage, query, kStorageNames);
}
void ZvsRemoveObject(IzvsStorage* storage, const GUID& objectId) {
  RemoveObjectOn(storage, objectId, kStorageNames);
}

tComPtr<IzvsStorage> ZvsGetStorage(IzvsConfiguration* configuration) {
  tComPtr<IzvsStorage> storage;
  CheckZvsResult(configuration->GetStorage(storage.put()), "IzvsConfiguration::GetStorage",
                 configuration, kIidIzvsConfiguration);
  return storage;
}
// Chosen by the static type of the pointer: the same object passed as an IzvsStorage pointer would
// be reported under the IzvsStorage names.
tComPtr<IzvsObject> ZvsCreateInstance(IzvsConfiguration* configuration, const GUID& classId) {
  return CreateInstanceOn(configuration, classId, kConfigurationNames);
}
tComPtr<IzvsQuery> ZvsCreateObjectQuery(IzvsConfiguration* configuration, const GUID& classId) {
  return CreateObjectQueryOn(configuration, classId, kConfigurationNames);
}
tComPtr<IzvsObject> ZvsGetObject(IzvsConfiguration* configuration, const GUID& objectId) {
  return GetObjectOn(configuration, objectId, kConfigurationNames);
}
tComPtr<IzvsEnumID> ZvsEnumObjects(IzvsConfiguration* configuration, IzvsQuery* query) {
  return EnumObjectsOn(configuration, query, kConfigurationNames);
}
void ZvsRemoveObject(IzvsConfiguration* configuration, const GUID& objectId) {
  RemoveObjectOn(configuration, objectId, kConfigurationNames);
}

// ---- IzvsQuery and IzvsEnumID

void ZvsAddI32Term(IzvsQuery* query, uint32_t attr, int32_t value) {
  CheckZvsResult(query->AddI32Term(attr, value), "IzvsQuery::AddI32Term", query, kIidIzvsQuery);
}

void ZvsAddStringTerm(IzvsQuery* query, uint32_t attr, const WCHAR* value) {
  CheckZvsResult(query->AddStringTerm(attr, value), "IzvsQuery::AddStringTerm", query,
                 kIidIzvsQuery);
}

bool ZvsNext(IzvsEnumID* items, GUID* id) {
  uint32_t fetched = 0;
  HRESULT hr = items->Next(1, id, &fetched);
  CheckZvsResult(hr, "IzvsEnumID::Next", items, kIidIzvsEnumID);
  // At the end of the list hr is 1, which passes the check and becomes false here; the result
  // decides, and fetched is not consulted.
  return hr == 0;
}

// ---- Tree editing

int32_t LinkObjects(IzvsObject* parent, IzvsObject* child, bool commit) {
  // The relation is stored on both sides, and UnlinkObject finds its neighbours through the
  // object's own two lists, so both entries are needed.
  ZvsAddToReferenceArray(parent, kAttrChildren, child);
  ZvsAddToReferenceArray(child, kAttrParents, parent);
  // Commits wait until both entries are in place, so a failure in the second addition throws
  // before either object is committed.
  if (commit) {
    ZvsCommit(parent);
    ZvsCommit(child);
  }
  return 0;
}

void UnlinkObject(IzvsObject* object, bool commit) {
  // Read before the list is cleared below: the copy drives the removals, and its references are
  // needed again for the commits.
  std::vector<tComPtr<IzvsObject>> parents = ZvsGetReferenceArray(object, kAttrParents);
  for (const auto& parent : parents)
    ZvsRemoveFromReferenceArray(parent.get(), kAttrChildren, object);
  // Count 0 with a null array empties the list in one call.
  ZvsSetReferenceArray(object, kAttrParents, 0, nullptr);
  std::vector<tComPtr<IzvsObject>> children = ZvsGetReferenceArray(object, kAttrChildren);
  for (const auto& child : children)
    ZvsRemoveFromReferenceArray(child.get(), kAttrParents, object);
  ZvsSetReferenceArray(object, kAttrChildren, 0, nullptr);
  // Every edit precedes the first commit, so a failed removal leaves this function before it has
  // committed anything.
  if (commit) {
    for (const auto& parent : parents)
      ZvsCommit(parent.get());
    for (const auto& child : children)
      ZvsCommit(child.get());
    ZvsCommit(object);
  }
}

std::vector<tComPtr<IzvsObject>> ReadReferenceArray(IzvsObject* object, uint32_t attr) {
  tComPtr<IzvsStorage> storage = ZvsGetStorage(object);
  tComPtr<IzvsEnumID> items = ZvsGetReferenceArrayAsEnum(object, attr);
  std::vector<tComPtr<IzvsObject>> objects;
  GUID id{};
  // Three entries take four calls of ZvsNext, the fourth giving false. If an identifier cannot be
  // resolved, the exception discards the objects gathered so far and releases their references.
  while (ZvsNext(items.get(), &id))
    objects.push_back(ZvsGetObject(storage.get(), id));
  return objects;
}
