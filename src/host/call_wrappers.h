#pragma once
// Host call wrappers. The module's logic is written as if host calls never fail: every host
// method goes through a wrapper here that makes the call and, on a negative result, throws
// CzvsException naming the method. The host-facing operations of the expert turn exceptions back
// into result codes (HostBoundaryResult).
#include <stdexcept>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/host_framework.h"

using tWideString = std::basic_string<WCHAR>;

// A failed host call. what() is the name of the failed method ("IzvsObject::GetU32"); the other
// fields come from the host's error information and stay empty (GUID zero, help context 0)
// unless all of it could be read.
class CzvsException : public std::runtime_error {
 public:
  // Reads the error information of `object` for `interfaceId`: ISupportErrorInfo must say it
  // supports the interface (exactly 0) and GetErrorInfo must give one (exactly 0); then the
  // description, GUID, help context, help file and source are read in this order, and the texts
  // are kept only when all five succeeded. Every reference and text taken is released.
  CzvsException(const char* methodName, IUnknown* object, const GUID& interfaceId, HRESULT result);

  HRESULT result() const { return result_; }
  const tWideString& description() const { return description_; }
  const GUID& errorGuid() const { return errorGuid_; }
  uint32_t helpContext() const { return helpContext_; }
  const tWideString& helpFile() const { return helpFile_; }
  const tWideString& source() const { return source_; }

 private:
  HRESULT result_;
  tWideString description_;
  GUID errorGuid_{};
  uint32_t helpContext_ = 0;
  tWideString helpFile_;
  tWideString source_;
};

// The throwing half of a wrapper, for calls made inline: throws CzvsException when result is
// negative.
void CheckZvsResult(HRESULT result, const char* methodName, IUnknown* object,
                    const GUID& interfaceId);

// The result code that a host-facing operation returns for the exception in flight; call it
// only inside a catch block. CzvsException gives its result, the bare schema mismatch
// (kHrSchemaMismatch thrown as HRESULT) is returned as it is, std::bad_alloc gives
// kHrOutOfMemory and anything else kHrFail.
HRESULT HostBoundaryResult() noexcept;

// Runs f and returns its result, or HostBoundaryResult() when it throws. Every interface method
// and export of the module goes through it: no exception crosses the boundary.
template <class F>
HRESULT GuardHostCall(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return HostBoundaryResult();
  }
}

// Raises the bare schema mismatch result.
[[noreturn]] void ThrowSchemaMismatch();

// IzvsMetaAttribute
uint32_t ZvsGetType(IzvsMetaAttribute* meta);

// IzvsObject
GUID ZvsGetID(IzvsObject* object);
tComPtr<IzvsClass> ZvsGetClass(IzvsObject* object);
// The host's answer: 0 when the object is of classId (or derives from it).
int32_t ZvsIsType(IzvsObject* object, const GUID& classId);
inline bool ZvsIsOfClass(IzvsObject* object, const GUID& classId) {
  return ZvsIsType(object, classId) == 0;
}
void ZvsCommit(IzvsObject* object);
void ZvsSetI32(IzvsObject* object, uint32_t attr, int32_t value);
void ZvsSetU32(IzvsObject* object, uint32_t attr, uint32_t value);
void ZvsSetGuid(IzvsObject* object, uint32_t attr, const GUID& value);
void ZvsSetString(IzvsObject* object, uint32_t attr, const WCHAR* value);
inline void ZvsSetString(IzvsObject* object, uint32_t attr, const tWideString& value) {
  ZvsSetString(object, attr, value.c_str());
}
void ZvsSetU32Array(IzvsObject* object, uint32_t attr, const std::vector<uint32_t>& values);
void ZvsSetReferenceArray(IzvsObject* object, uint32_t attr, uint32_t count,
                          IzvsObject* const* objects);
void ZvsSetReferenceArray(IzvsObject* object, uint32_t attr,
                          const std::vector<tComPtr<IzvsObject>>& objects);
uint32_t ZvsGetU32(IzvsObject* object, uint32_t attr);
// The text, with the host's block freed.
tWideString ZvsGetString(IzvsObject* object, uint32_t attr);
// Asks for the count, then for the entries.
std::vector<uint32_t> ZvsGetU32Array(IzvsObject* object, uint32_t attr);
std::vector<tComPtr<IzvsObject>> ZvsGetReferenceArray(IzvsObject* object, uint32_t attr);
void ZvsAddToReferenceArray(IzvsObject* object, uint32_t attr, IzvsObject* item);
void ZvsRemoveFromReferenceArray(IzvsObject* object, uint32_t attr, IzvsObject* item);
tComPtr<IzvsEnumID> ZvsGetReferenceArrayAsEnum(IzvsObject* object, uint32_t attr);
tComPtr<IzvsStorage> ZvsGetStorage(IzvsObject* object);

// IzvsClass
tComPtr<IzvsMetaAttribute> ZvsGetMetaAttribute(IzvsClass* cls, uint32_t attr);

// IzvsStorage; the messages name IzvsStorage.
tComPtr<IzvsObject> ZvsCreateInstance(IzvsStorage* storage, const GUID& classId);
tComPtr<IzvsQuery> ZvsCreateObjectQuery(IzvsStorage* storage, const GUID& classId);
tComPtr<IzvsObject> ZvsGetObject(IzvsStorage* storage, const GUID& objectId);
tComPtr<IzvsEnumID> ZvsEnumObjects(IzvsStorage* storage, IzvsQuery* query);
void ZvsRemoveObject(IzvsStorage* storage, const GUID& objectId);

// IzvsConfiguration; the messages name IzvsConfiguration.
tComPtr<IzvsStorage> ZvsGetStorage(IzvsConfiguration* configuration);
tComPtr<IzvsObject> ZvsCreateInstance(IzvsConfiguration* configuration, const GUID& classId);
tComPtr<IzvsQuery> ZvsCreateObjectQuery(IzvsConfiguration* configuration, const GUID& classId);
tComPtr<IzvsObject> ZvsGetObject(IzvsConfiguration* configuration, const GUID& objectId);
tComPtr<IzvsEnumID> ZvsEnumObjects(IzvsConfiguration* configuration, IzvsQuery* query);
void ZvsRemoveObject(IzvsConfiguration* configuration, const GUID& objectId);

// IzvsQuery
void ZvsAddI32Term(IzvsQuery* query, uint32_t attr, int32_t value);
void ZvsAddStringTerm(IzvsQuery* query, uint32_t attr, const WCHAR* value);

// IzvsEnumID: true with an identifier, false at the end.
bool ZvsNext(IzvsEnumID* items, GUID* id);

// Tree editing over the children (0xEEC0000C) and parents (0xEEC001A4) attributes.
//
// LinkObjects: child into the parent's children, then parent into the child's parents; with
// commit, Commit on the parent and then on the child. Returns 0; failures throw.
int32_t LinkObjects(IzvsObject* parent, IzvsObject* child, bool commit);
// UnlinkObject: the object leaves every parent's children and every child's parents, and both
// of its own lists are cleared; with commit, every former parent, every former child and the
// object are committed. Failures throw.
void UnlinkObject(IzvsObject* object, bool commit);
// The objects of a reference-array attribute, through its enumerator and the object's storage.
std::vector<tComPtr<IzvsObject>> ReadReferenceArray(IzvsObject* object, uint32_t attr);
