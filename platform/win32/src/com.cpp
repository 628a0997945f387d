// BSTRs, the COM task allocator and per-thread error information.

#include "internal.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

extern "C" {
// These IDs are compared as whole GUIDs in QueryInterface, so a change in a single byte makes the
// matching interface unreachable.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace kowin32 {
namespace {

// The byte length sits in the four bytes before the text; the text ends in a zero unit
// that the length does not count.
BSTR AllocateBstr(const void* data, UINT bytes) {
  // For the two units of "Hi", bytes is 4 and the block takes 4 + 4 + 2 = 10 bytes. The caller
  // gets a pointer four bytes into the block, so the result must be released through
  // SysFreeString, which steps back to the real start; a plain free on it would corrupt the heap.
  char* block = static_cast<char*>(malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr)
    return nullptr;
  uint32_t length = bytes;
  memcpy(block, &length, sizeof length);
  // Null data asks for a zeroed text of the given size, which SysAllocStringByteLen relies on.
  if (data) {
    memcpy(block + sizeof length, data, bytes);
  } else {
    memset(block + sizeof length, 0, bytes);
  }
  memset(block + sizeof length + bytes, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(block + sizeof length);
}

// Needs a non-null pointer made by AllocateBstr, because it reads the four bytes in front of it.
// The exported length functions test for null first.
uint32_t BstrBytes(BSTR s) {
  uint32_t length;
  memcpy(&length, reinterpret_cast<char*>(s) - sizeof length, sizeof length);
  return length;
}

// One object behind three interfaces: a creator fills it through ICreateErrorInfo, and a reader
// takes the values back through IErrorInfo. The fields have no lock; only the reference count is
// atomic, so setters must not run while another thread reads.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo, public ISupportErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    // IUnknown is reached by three base classes, so one path has to be picked. Using IErrorInfo
    // each time gives the same pointer for every IUnknown query, which COM callers compare to tell
    // whether two interfaces belong to one object.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IErrorInfo)) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (IsEqualGUID(riid, IID_ICreateErrorInfo)) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else if (IsEqualGUID(riid, IID_ISupportErrorInfo)) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (guid == nullptr)
      return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return Copy(source_, out); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override { return Copy(description_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return Copy(help_file_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    if (context == nullptr)
      return E_INVALIDARG;
    *context = help_context_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR text) override { return Set(&source_, text); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) override {
    return Set(&description_, text);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR text) override { return Set(&help_file_, text); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) override {
    help_context_ = context;
    return S_OK;
  }

  // The error is about the interface its GUID names.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return IsEqualGUID(riid, guid_) ? S_OK : S_FALSE;
  }

 private:
  // The flag separates a text that was never given, or was set to null, from an empty one: the
  // first reads back as a null BSTR, the second as an allocated BSTR of length 0.
  struct Text {
    bool set = false;
    std::u16string value;
  };
  // Hands out a fresh BSTR that the caller must free. An unset text is still S_OK with a null
  // result, so callers have to check the pointer as well as the return code.
  static HRESULT Copy(const Text& text, BSTR* out) {
    if (out == nullptr)
      return E_INVALIDARG;
    *out = nullptr;
    if (!text.set)
      return S_OK;
    *out = AllocateBstr(text.value.data(), static_cast<UINT>(text.value.size() * sizeof(OLECHAR)));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Takes its own copy, so the caller may free or reuse its string afterwards. Passing null clears
  // an earlier text.
  static HRESULT Set(Text* text, LPOLESTR value) {
    text->set = value != nullptr;
    text->value = value ? std::u16string(value, WideLength(value)) : std::u16string();
    return S_OK;
  }

  // Starts at 1: the creator owns that first reference, and CreateErrorInfo passes it on without
  // an AddRef.
  std::atomic<ULONG> refs_{1};
  GUID guid_ = GUID_NULL;
  Text source_, description_, help_file_;
  DWORD help_context_ = 0;
};

// The thread's error object; released when the thread ends.
struct ThreadErrorInfo {
  // Holds one counted reference, or null when no error is pending.
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info)
      info->Release();
  }
};
thread_local ThreadErrorInfo t_error_info;

}  // namespace
}  // namespace kowin32

extern "C" {

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  KOWIN32_FAULT(CoTaskMemAlloc, nullptr);
  // A zero size becomes one byte, since malloc(0) may return null and callers would take that for
  // a lack of memory.
  return malloc(cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
  free(pv);
}

BSTR SysAllocString(const OLECHAR* psz) {
  KOWIN32_FAULT(SysAllocString, nullptr);
  if (psz == nullptr)
    return nullptr;
  return kowin32::AllocateBstr(psz, static_cast<UINT>(kowin32::WideLength(psz) * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  KOWIN32_FAULT(SysAllocStringLen, nullptr);
  // Keeps the multiplication by the unit size inside 32 bits: at most 0x3FFFFFF8 units, or
  // 0x7FFFFFF0 bytes, get through.
  if (ui > 0x7FFFFFF0u / sizeof(OLECHAR))
    return nullptr;
  return kowin32::AllocateBstr(strIn, ui * static_cast<UINT>(sizeof(OLECHAR)));
}

// Holds raw bytes, so the length may be odd. For "abc" with len 3, AllocateBstr makes a zeroed
// text of 4 bytes and stores 4 as its length; the bytes are copied in and the prefix is then
// rewritten to 3.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  KOWIN32_FAULT(SysAllocStringByteLen, nullptr);
  if (len > 0x7FFFFFF0u)
    return nullptr;
  // The terminator is one zero byte after the data plus the zero unit.
  BSTR s = kowin32::AllocateBstr(nullptr, len + 1);
  if (s == nullptr)
    return nullptr;
  if (psz)
    memcpy(s, psz, len);
  reinterpret_cast<char*>(s)[len] = '\0';
  uint32_t length = len;
  memcpy(reinterpret_cast<char*>(s) - sizeof length, &length, sizeof length);
  return s;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString)
    free(reinterpret_cast<char*>(bstrString) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR pbstr) {
  // Whole units only: a 5-byte string reports 2. Null counts as an empty string.
  return pbstr ? kowin32::BstrBytes(pbstr) / static_cast<UINT>(sizeof(OLECHAR)) : 0;
}

UINT SysStringByteLen(BSTR bstr) {
  return bstr ? kowin32::BstrBytes(bstr) : 0;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  KOWIN32_FAULT_HRESULT(GetErrorInfo);
  if (dwReserved != 0 || pperrinfo == nullptr)
    return E_INVALIDARG;
  // The caller takes the thread's reference over.
  *pperrinfo = kowin32::t_error_info.info;
  // Emptying the slot completes the handover. No AddRef is made, so leaving the pointer here would
  // have two owners for one reference; it also makes a second call return S_FALSE.
  kowin32::t_error_info.info = nullptr;
  return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  KOWIN32_FAULT_HRESULT(SetErrorInfo);
  if (dwReserved != 0)
    return E_INVALIDARG;
  // The new reference is taken before the old one is released. If the same object is set again,
  // the opposite order could destroy it in between. A null argument just clears the slot.
  if (perrinfo)
    perrinfo->AddRef();
  IErrorInfo* old = kowin32::t_error_info.info;
  kowin32::t_error_info.info = perrinfo;
  if (old)
    old->Release();
  return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  KOWIN32_FAULT_HRESULT(CreateErrorInfo);
  if (pperrinfo == nullptr)
    return E_INVALIDARG;
  *pperrinfo = new (std::nothrow) kowin32::ErrorInfo();
  return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}

}  // extern "C"
