/*
 * Calls the PXI resource manager library through function pointers looked up by name for each
 * call. The constructor loads the library, and each method fetches its symbols before calling any
 * of them, so a failed lookup throws with nothing started.
 */
#include "files/pxirm_wrapper.h"

namespace {

// The library's functions: callee cleans the stack; looked up by their decorated names.
using tUpdatePxiSystemInformation = int32_t(__stdcall*)(int32_t flags, const char* path);
using tReloadStaticTriggerProperties = int32_t(__stdcall*)();
using tGetDescriptionString = int32_t(__stdcall*)(char** text);
using tDestroyDescriptionString = void(__stdcall*)(char* text);

// The number after @ is the size of the arguments in bytes: two of four bytes make 8, none 0, one
// pointer 4. A changed signature above needs a changed name here.
constexpr const char kUpdateName[] = "_UpdatePxiSystemInformation@8";
constexpr const char kReloadName[] = "_ReloadStaticTriggerPropertiesFromPxiIdent@0";
constexpr const char kGetDescriptionName[] = "_PxiSysInfoGetExtendedSystemDescriptionString@4";
constexpr const char kDestroyDescriptionName[] = "_PxiSysInfoDestroySystemDescriptionString@4";

template <class T>
T As(FARPROC function) {
  // The casts keep the address and check nothing: T has to match the real signature and calling
  // convention, or the call corrupts the stack.
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

CKOPxiRmWrapper::CKOPxiRmWrapper() {
  Load("kopxirmu.dll");
}

int32_t CKOPxiRmWrapper::UpdatePxiSystemInformation() {
  auto update = As<tUpdatePxiSystemInformation>(GetSymbol(kUpdateName));
  return update(0, kPxiRmSystemFilePath);
}

int32_t CKOPxiRmWrapper::ReloadStaticTriggerPropertiesFromPxiIdent() {
  auto reload = As<tReloadStaticTriggerProperties>(GetSymbol(kReloadName));
  return reload();
}

int32_t CKOPxiRmWrapper::PxiSysInfoGetExtendedSystemDescriptionString(std::string& text) {
  auto get = As<tGetDescriptionString>(GetSymbol(kGetDescriptionName));
  // Looked up before the text is requested, so that a missing destroy function cannot leave a text
  // that nobody can release.
  auto destroy = As<tDestroyDescriptionString>(GetSymbol(kDestroyDescriptionName));
  char* library_text = nullptr;
  const int32_t result = get(&library_text);
  if (result < 0)
    return result;
  // A success without a text is no description: the caller must not take it for an empty one.
  if (!library_text)
    return kPxiRmErrNoText;
  // Destroys the library's text on return and also when the copy below throws.
  struct Release {
    tDestroyDescriptionString destroy;
    char* text;
    ~Release() { destroy(text); }
  } release{destroy, library_text};
  text = library_text;
  return result;
}
