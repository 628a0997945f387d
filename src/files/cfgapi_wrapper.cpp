/*
 * Loads the PXI configuration API library, resolves its functions into a table, opens a session
 * and offers library calls as free functions on the one module-wide wrapper. An operation asks
 * Ready for a usable wrapper, takes its function from the table by index, calls it with the
 * session and merges the result into the caller's status. Values are fetched into locals or
 * buffers first and reach the caller only when that status holds no error. Lists and texts are
 * asked for again with a larger buffer while the library answers that the buffer is too small.
 */
#include "files/cfgapi_wrapper.h"

#include <cstring>
#include <memory>
#include <new>

#include "support/dynlib.h"
#include "support/error_payload.h"

cCfgApiWrapper* gCfgApiWrapper = nullptr;

// The order must match eFunction, because the constructor stores the address of name i in
// functions_[i] and callers index that table by the enumerator. With two names swapped everything
// would still resolve, but a call would reach the wrong function with the wrong arguments.
const char* const cCfgApiWrapper::kFunctionNames[kFunctionCount] = {
    "KoPxiCfgApi_Initialize",
    "KoPxiCfgApi_Finalize",
    "KoPxiCfgApi_ReenumerateSystem",
    "KoPxiCfgApi_RegisterNotificationHandler",
    "KoPxiCfgApi_UnregisterNotificationHandler",
    "KoPxiCfgApi_FlushNotificationQueue",
    "KoPxiCfgApi_GetComponentCount",
    "KoPxiCfgApi_GetComponentList",
    "KoPxiCfgApi_CreatePxi1ControllerAndChassis",
    "KoPxiCfgApi_DeleteComponent",
    "KoPxiCfgApi_GetChassisOrControllerRoot",
    "KoPxiCfgApi_GetController",
    "KoPxiCfgApi_GetControllerFromChassis",
    "KoPxiCfgApi_IdentifyPxi1Controller",
    "KoPxiCfgApi_GetDeviceBusDevFunc",
    "KoPxiCfgApi_GetChassis",
    "KoPxiCfgApi_GetContainingChassis",
    "KoPxiCfgApi_IdentifyPxi1Chassis",
    "KoPxiCfgApi_GetContainedPeripherals",
    "KoPxiCfgApi_GetChassisBusList",
    "KoPxiCfgApi_StartBatchUpdate",
    "KoPxiCfgApi_RevertBatchUpdate",
    "KoPxiCfgApi_FinishBatchUpdate",
    "KoPxiCfgApi_GetTriggerRoute",
    "KoPxiCfgApi_SetTriggerRoute",
    "KoPxiCfgApi_GetLineReservation",
    "KoPxiCfgApi_SetLineReservation",
    "KoPxiCfgApi_GetAttribute",
    "KoPxiCfgApi_SetAttribute",
    "KoPxiCfgApi_GetLastStatus",
    "KoPxiCfgApi_ClearStatus",
};

namespace {

// The library's functions that are called: C calling convention, signed 32-bit results.
using tInitialize = int32_t (*)(uint32_t* session);
using tFinalize = int32_t (*)(uint32_t session);
using tReenumerateSystem = int32_t (*)(uint32_t session);
using tGetComponentList = int32_t (*)(uint32_t session, uint32_t type, uint32_t* buffer,
                                      uint32_t* count);
using tGetAttribute = int32_t (*)(uint32_t session, uint32_t component, uint32_t attribute,
                                  void* buffer, uint32_t* size);
using tGetContainingChassis = int32_t (*)(uint32_t session, uint32_t component, uint32_t* chassis);

// T has to be the pointer type that belongs to `which`; nothing checks the pair. The cast goes
// through void (*)() as a neutral function pointer type between FARPROC and T.
template <class T>
T Function(const cCfgApiWrapper& wrapper, cCfgApiWrapper::eFunction which) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(wrapper.function(which)));
}

// The wrapper to call, or null with the reason recorded: an error on entry, no wrapper, or no
// session.
const cCfgApiWrapper* Ready(sStatus& status) {
  if (StatusHasError(status))
    return nullptr;
  if (!gCfgApiWrapper || gCfgApiWrapper->session() == 0) {
    KOPXIE_SET_STATUS(status, kCfgApiErrNoSession);
    return nullptr;
  }
  return gCfgApiWrapper;
}

// The buffer of a retry loop: `bytes` usable bytes and one more that stays zero, so that a
// text read from it always ends.
std::unique_ptr<unsigned char[]> Allocate(uint64_t bytes, sStatus& status) {
  // Sizes are 32-bit quantities of the library; a byte size beyond that is no buffer anyone
  // can hand over.
  if (bytes > UINT32_MAX - 1) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return nullptr;
  }
  // The limit above leaves room for the extra byte, so bytes + 1 still fits in 32 bits. A list
  // count of 1073741824 would need 4294967296 bytes and has already been refused.
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[bytes + 1]);
  if (!block) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
    return nullptr;
  }
  std::memset(block.get(), 0, bytes + 1);
  return block;
}

}  // namespace

cCfgApiWrapper::cCfgApiWrapper(sStatus& status) {
  if (StatusHasError(status))
    return;
  sErrorPayload payload;
  try {
    module_ = kodynlib_load("kopxicfgapi.dll", payload);
    // Names are resolved in order and the loop stops at the first one missing, so a non-null last
    // entry proves that the whole table is filled. The check after the loop relies on this.
    for (uint32_t i = 0; module_ && i < kFunctionCount; ++i) {
      functions_[i] = kodynlib_symbol(module_, kFunctionNames[i], payload);
      if (!functions_[i])
        break;
    }
    StatusFromPayload(payload, status);
  } catch (const std::bad_alloc&) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
  }
  if (PayloadHasText(payload))
    payload.grow(payload, 0);
  // A failure that left no code in the payload must still make the wrapper unusable.
  if (!StatusHasError(status) && (!module_ || !functions_[kFunctionCount - 1]))
    KOPXIE_SET_STATUS(status, kDynlibErrInvalidParameter);
  if (StatusHasError(status))
    return;
  // Reached only with the library loaded and the table complete. If the call fails, the object
  // still exists with an error in the status, and its destructor closes whatever session was
  // written.
  const int32_t result = Function<tInitialize>(*this, kInitialize)(&session_);
  KOPXIE_SET_STATUS(status, result);
}

cCfgApiWrapper::~cCfgApiWrapper() {
  // The session is closed before the library is freed, because the finalize function is code
  // inside that library.
  if (session_ != 0 && functions_[kFinalize])
    Function<tFinalize>(*this, kFinalize)(session_);
  if (module_)
    FreeLibrary(module_);
}

void CfgReenumerateSystem(sStatus& status) {
  const cCfgApiWrapper* wrapper = Ready(status);
  if (!wrapper)
    return;
  const int32_t result = Function<tReenumerateSystem>(
      *wrapper, cCfgApiWrapper::kReenumerateSystem)(wrapper->session());
  KOPXIE_SET_STATUS(status, result);
}

void CfgGetComponentList(uint32_t type, std::vector<uint32_t>& list, sStatus& status) {
  const cCfgApiWrapper* wrapper = Ready(status);
  if (!wrapper)
    return;
  auto get = Function<tGetComponentList>(*wrapper, cCfgApiWrapper::kGetComponentList);
  uint32_t count = 0;
  uint32_t room = 0;
  std::unique_ptr<unsigned char[]> buffer;
  // Starting with "too small" makes the loop run at least once. The first round offers room for 0
  // components; if the library then sets count to 5, the second round allocates 20 bytes and
  // offers 5.
  int32_t result = kCfgApiErrTooSmall;
  for (uint32_t tries = 0; result == kCfgApiErrTooSmall && tries < kCfgApiMaxTries; ++tries) {
    buffer = Allocate(uint64_t{count} * sizeof(uint32_t), status);
    if (!buffer)
      return;
    // The library overwrites count during the call, so the capacity offered has to be kept
    // separately.
    room = count;
    result = get(wrapper->session(), type, reinterpret_cast<uint32_t*>(buffer.get()), &count);
  }
  KOPXIE_SET_STATUS(status, result);
  if (StatusHasError(status))
    return;
  // Never more than the buffer held, whatever count the library reported.
  const uint32_t* numbers = reinterpret_cast<const uint32_t*>(buffer.get());
  // With room for 5 and a reported count of 9, 5 are taken; with a count of 3, 3 are. A success in
  // the first round has room 0 and appends nothing.
  const uint32_t fetched = count < room ? count : room;
  try {
    list.insert(list.end(), numbers, numbers + fetched);
  } catch (const std::exception&) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
  }
}

void CfgGetAttributeU32(uint32_t component, uint32_t attribute, uint32_t& value, sStatus& status) {
  const cCfgApiWrapper* wrapper = Ready(status);
  if (!wrapper)
    return;
  uint32_t size = sizeof(uint32_t);
  // Starts at zero, so bytes that a successful call leaves unwritten read as zero. The caller's
  // value stays untouched on an error.
  uint32_t got = 0;
  const int32_t result = Function<tGetAttribute>(*wrapper, cCfgApiWrapper::kGetAttribute)(
      wrapper->session(), component, attribute, &got, &size);
  KOPXIE_SET_STATUS(status, result);
  if (!StatusHasError(status))
    value = got;
}

void CfgGetAttributeU64(uint32_t attribute, uint64_t& value, sStatus& status) {
  const cCfgApiWrapper* wrapper = Ready(status);
  if (!wrapper)
    return;
  uint32_t size = sizeof(uint64_t);
  uint64_t got = 0;
  const int32_t result = Function<tGetAttribute>(*wrapper, cCfgApiWrapper::kGetAttribute)(
      wrapper->session(), 0, attribute, &got, &size);
  KOPXIE_SET_STATUS(status, result);
  if (!StatusHasError(status))
    value = got;
}

void CfgGetAttributeText(uint32_t component, uint32_t attribute, std::string& text,
                         sStatus& status) {
  const cCfgApiWrapper* wrapper = Ready(status);
  if (!wrapper)
    return;
  auto get = Function<tGetAttribute>(*wrapper, cCfgApiWrapper::kGetAttribute);
  uint32_t size = 0;
  uint32_t room = 0;
  std::unique_ptr<unsigned char[]> buffer;
  int32_t result = kCfgApiErrTooSmall;
  // Works like the loop in CfgGetComponentList, but counts bytes: a reported size of 12 leads to a
  // block of 13 bytes, of which 12 are offered to the library.
  for (uint32_t tries = 0; result == kCfgApiErrTooSmall && tries < kCfgApiMaxTries; ++tries) {
    buffer = Allocate(size, status);
    if (!buffer)
      return;
    room = size;
    result = get(wrapper->session(), component, attribute, buffer.get(), &size);
  }
  KOPXIE_SET_STATUS(status, result);
  if (StatusHasError(status))
    return;
  // The text is the buffer's zero-terminated text, whatever size the library reported on
  // success; the buffer's extra zero byte ends a text that fills the whole room.
  const char* chars = reinterpret_cast<const char*>(buffer.get());
  try {
    text.assign(chars, strnlen(chars, room));
  } catch (const std::exception&) {
    KOPXIE_SET_STATUS(status, kStatusErrNoMemory);
  }
}

void CfgGetContainingChassis(uint32_t component, uint32_t& chassis, sStatus& status) {
  const cCfgApiWrapper* wrapper = Ready(status);
  if (!wrapper)
    return;
  uint32_t got = 0;
  const int32_t result = Function<tGetContainingChassis>(
      *wrapper, cCfgApiWrapper::kGetContainingChassis)(wrapper->session(), component, &got);
  KOPXIE_SET_STATUS(status, result);
  if (!StatusHasError(status))
    chassis = got;
}
