#pragma once
// The module's one component and its description for the host.
#include <cstddef>
#include <cstdint>

#include "host/host_framework.h"

// {4E196DBB-339B-4057-8FCB-CBC6DA74997D}: compared at creation, and written into host objects
// that the expert takes over.
inline constexpr GUID kComponentId = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};

// The resource "COMPONENT_INFO" / "BINDING_CLASSES" (language 1033): 8-bit text, every line
// ended by CR LF. The component identifier (the letter case is the host's, byte for byte), the
// number of binding classes, then one class per line. The .rc file of the Windows build holds
// the same bytes.
inline constexpr char kComponentInfoText[] =
    "4E196DBB-339b-4057-8fcb-cbc6da74997d\r\n"
    "6\r\n"
    "70FF49DB-58AD-4728-BF1A-D4ABD5C7F8A8\r\n"
    "1a1cc885-b2f6-483e-b5f6-91d39c662090\r\n"
    "39321292-104a-457e-87b9-c6affd9efffe\r\n"
    "b3ed6984-c92c-462f-bba7-515df6921403\r\n"
    "4DEE8B8A-D676-4D9C-B4B5-4F5C22AFE457\r\n"
    "9D275C62-A901-4C04-95FB-B7C4A44394A3\r\n";
// Without the terminating zero, which is not part of the resource.
constexpr uint32_t kComponentInfoSize = sizeof(kComponentInfoText) - 1;
constexpr uint16_t kComponentInfoLanguage = 1033;

// The entry points behind the module's two exports (which add only the boundary guard).
//
// Reports the one component: null out places give kHrNullArgument; otherwise *count := 0 and
// *components := null, then a 72-byte record from zvsAlloc (kHrOutOfMemory when there is none)
// filled with the component, *count := 1. The record belongs to the host.
HRESULT GetResourceExpertsAsComponents(ComponentRecord** components, uint32_t* count);
// Creates the resource expert of componentId (any other identifier: kHrFail) and asks it for
// IzvsResourceExpert into *expert; on failure the object is deleted and the result returned
// (a null expert gives kHrNullArgument and no object survives).
HRESULT CreateResourceExpert(const GUID& componentId, IzvsResourceExpert4** expert);
