#pragma once
// The PXI resource manager library ("kopxirmu.dll"), loaded for one call sequence: construct the
// wrapper on the stack, call one function, let the destructor release the library. Every
// function looks its names up again; a missing library or function throws
// CDllWrapperException before anything is called.
#include <cstdint>
#include <string>

#include "files/dll_wrapper.h"

// The system description file handed to UpdatePxiSystemInformation, always this text.
constexpr const char kPxiRmSystemFilePath[] = "c:\\ko-rt\\system\\pxisys.ini";

// The library answered success but handed out no text.
constexpr int32_t kPxiRmErrNoText = -52005;

class CKOPxiRmWrapper : public CDllWrapper {
 public:
  // Loads "kopxirmu.dll"; throws CDllWrapperException (kLoadFailed).
  CKOPxiRmWrapper();

  // UpdatePxiSystemInformation(0, kPxiRmSystemFilePath); its result, negative on failure.
  int32_t UpdatePxiSystemInformation();
  // ReloadStaticTriggerPropertiesFromPxiIdent(); its result.
  int32_t ReloadStaticTriggerPropertiesFromPxiIdent();
  // The extended system description string into text. Both the get and the destroy function
  // are looked up first. A negative result is returned at once, text unchanged and destroy not
  // called; otherwise text := a copy of the library's text, which is then destroyed, and the
  // result is returned. A non-negative result without a text gives kPxiRmErrNoText, text
  // unchanged. Running out of memory for the copy destroys the library's text and throws
  // std::bad_alloc.
  int32_t PxiSysInfoGetExtendedSystemDescriptionString(std::string& text);
};
