#pragma once
// The configuration host's interfaces as this module calls them, slot for slot. Every interface
// is a class of pure virtual functions whose vtable index is its slot number; slots that the
// module never calls are placeholders (Reserved<N>) so that every named slot keeps its index.
// A host written in any language that fills these vtables can drive the module.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/win32.h"

// The Windows headers map GetObject to a GDI function; here it is the host's method.
#ifdef GetObject
#undef GetObject
#endif

// The COM calling convention: __stdcall on 32-bit Windows, the platform default elsewhere.
#if defined(_WIN32)
#define ZVS_CALL __stdcall
#else
#define ZVS_CALL
#endif

// Result codes at the host boundary.
constexpr HRESULT kHrOk = 0;
constexpr HRESULT kHrFalse = 1;
constexpr HRESULT kHrNoInterface = static_cast<HRESULT>(0x80004002);
constexpr HRESULT kHrNullArgument = static_cast<HRESULT>(0x80004003);
constexpr HRESULT kHrFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kHrNotImplemented = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kHrInvalidArgument = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kHrOutOfMemory = static_cast<HRESULT>(0x8007000E);
// An object that does not match the schema a typed handle expects (wrong class, missing
// attribute, attribute of another type).
constexpr HRESULT kHrSchemaMismatch = static_cast<HRESULT>(0x80040306);
// A PXI system wrapper used without its system object.
constexpr HRESULT kHrNoSystemObject = static_cast<HRESULT>(0x80040303);

// Byte-wise identity of two identifiers.
inline bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Interface identifiers.
inline constexpr GUID kIidIUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr GUID kIidIzvsMetaAttribute = {
    0xF43DF301, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsObject = {
    0xF43DF302, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsClass = {
    0xF43DF303, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsStorage = {
    0xF43DF304, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsEnumID = {
    0xF43DF307, 0xFF3D, 0x11D2, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsQuery = {
    0x3629FCC1, 0x04B7, 0x11D3, {0xBF, 0xF4, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsConfiguration = {
    0x016A1C62, 0x19F1, 0x11D3, {0xBF, 0xFD, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
// The resource expert's four versions. The host asks for the first at creation; every version
// is answered with the same pointer.
inline constexpr GUID kIidIzvsResourceExpert = {
    0x9E56F481, 0x227F, 0x11D3, {0xBF, 0xFF, 0x00, 0x60, 0x97, 0xB7, 0x80, 0x02}};
inline constexpr GUID kIidIzvsResourceExpert2 = {
    0x7009D101, 0xD533, 0x11D4, {0xAA, 0x68, 0x00, 0x50, 0x04, 0xD1, 0x31, 0xEE}};
inline constexpr GUID kIidIzvsResourceExpert3 = {
    0x49202F4D, 0x2DBF, 0x465D, {0xA3, 0xA3, 0x77, 0xE2, 0x3E, 0x03, 0xB5, 0x06}};
inline constexpr GUID kIidIzvsResourceExpert4 = {
    0x94D936E4, 0x8B92, 0x42CE, {0x91, 0x32, 0x7E, 0x0F, 0x51, 0x99, 0xD7, 0x1E}};

struct IzvsClass;
struct IzvsEnumID;
struct IzvsStorage;

// Slot 5 of IzvsMetaAttribute.
struct IzvsMetaAttribute : IUnknown {
  virtual HRESULT ZVS_CALL Reserved3() = 0;
  virtual HRESULT ZVS_CALL Reserved4() = 0;
  virtual HRESULT ZVS_CALL GetType(uint32_t* type) = 0;  // 5
};

// One object of the host's database. Attribute identifiers carry their value type in the high
// byte (host/host_schema.h). Texts handed out are allocated with zvsAlloc; the caller frees them
// with zvsFree. Objects handed out carry a reference for the caller.
struct IzvsObject : IUnknown {
  virtual HRESULT ZVS_CALL GetID(GUID* id) = 0;            // 3
  virtual HRESULT ZVS_CALL GetClass(IzvsClass** cls) = 0;  // 4
  // mode 1; *answer 0 when the object's class is classId or derives from it, 1 otherwise.
  virtual HRESULT ZVS_CALL IsType(uint32_t mode, const GUID& classId, int32_t* answer) = 0;  // 5
  virtual HRESULT ZVS_CALL Reserved6() = 0;
  virtual HRESULT ZVS_CALL Commit() = 0;  // 7
  virtual HRESULT ZVS_CALL Reserved8() = 0;
  virtual HRESULT ZVS_CALL Reserved9() = 0;
  virtual HRESULT ZVS_CALL SetI32(uint32_t attr, int32_t value) = 0;   // 10
  virtual HRESULT ZVS_CALL SetU32(uint32_t attr, uint32_t value) = 0;  // 11
  virtual HRESULT ZVS_CALL Reserved12() = 0;
  virtual HRESULT ZVS_CALL SetGuid(uint32_t attr, const GUID& value) = 0;     // 13
  virtual HRESULT ZVS_CALL SetString(uint32_t attr, const WCHAR* value) = 0;  // 14
  virtual HRESULT ZVS_CALL Reserved15() = 0;
  virtual HRESULT ZVS_CALL Reserved16() = 0;
  virtual HRESULT ZVS_CALL Reserved17() = 0;
  virtual HRESULT ZVS_CALL SetU32Array(uint32_t attr, uint32_t count,
                                       const uint32_t* values) = 0;  // 18
  virtual HRESULT ZVS_CALL Reserved19() = 0;
  virtual HRESULT ZVS_CALL Reserved20() = 0;
  virtual HRESULT ZVS_CALL Reserved21() = 0;
  virtual HRESULT ZVS_CALL SetReferenceArray(uint32_t attr, uint32_t count,
                                             IzvsObject* const* objects) = 0;  // 22
  virtual HRESULT ZVS_CALL Reserved23() = 0;
  virtual HRESULT ZVS_CALL GetU32(uint32_t attr, uint32_t* value) = 0;  // 24
  virtual HRESULT ZVS_CALL Reserved25() = 0;
  virtual HRESULT ZVS_CALL Reserved26() = 0;
  virtual HRESULT ZVS_CALL GetString(uint32_t attr, WCHAR** value) = 0;  // 27
  virtual HRESULT ZVS_CALL Reserved28() = 0;
  virtual HRESULT ZVS_CALL Reserved29() = 0;
  virtual HRESULT ZVS_CALL Reserved30() = 0;
  // With a null buffer only *count is set (number of entries); otherwise up to capacity entries
  // are copied and *count is the number copied.
  virtual HRESULT ZVS_CALL GetU32Array(uint32_t attr, uint32_t capacity, uint32_t* buffer,
                                       uint32_t* count) = 0;  // 31
  virtual HRESULT ZVS_CALL Reserved32() = 0;
  virtual HRESULT ZVS_CALL Reserved33() = 0;
  virtual HRESULT ZVS_CALL Reserved34() = 0;
  // The same protocol as GetU32Array; every object copied carries a reference for the caller.
  virtual HRESULT ZVS_CALL GetReferenceArray(uint32_t attr, uint32_t capacity, IzvsObject** buffer,
                                             uint32_t* count) = 0;                      // 35
  virtual HRESULT ZVS_CALL AddToReferenceArray(uint32_t attr, IzvsObject* object) = 0;  // 36
  // Removes the first entry of that object.
  virtual HRESULT ZVS_CALL RemoveFromReferenceArray(uint32_t attr, IzvsObject* object) = 0;  // 37
  // flags 0; the enumerator walks a snapshot of the array's object identifiers.
  virtual HRESULT ZVS_CALL GetReferenceArrayAsEnum(uint32_t flags, uint32_t attr,
                                                   IzvsEnumID** items) = 0;  // 38
  virtual HRESULT ZVS_CALL Reserved39() = 0;
  virtual HRESULT ZVS_CALL Reserved40() = 0;
  virtual HRESULT ZVS_CALL Reserved41() = 0;
  virtual HRESULT ZVS_CALL GetStorage(IzvsStorage** storage) = 0;  // 42
};

// Slot 45 of IzvsClass: the meta information of one attribute; an attribute that the class does
// not have is a failure.
struct IzvsClass : IUnknown {
  virtual HRESULT ZVS_CALL Reserved3() = 0;
  virtual HRESULT ZVS_CALL Reserved4() = 0;
  virtual HRESULT ZVS_CALL Reserved5() = 0;
  virtual HRESULT ZVS_CALL Reserved6() = 0;
  virtual HRESULT ZVS_CALL Reserved7() = 0;
  virtual HRESULT ZVS_CALL Reserved8() = 0;
  virtual HRESULT ZVS_CALL Reserved9() = 0;
  virtual HRESULT ZVS_CALL Reserved10() = 0;
  virtual HRESULT ZVS_CALL Reserved11() = 0;
  virtual HRESULT ZVS_CALL Reserved12() = 0;
  virtual HRESULT ZVS_CALL Reserved13() = 0;
  virtual HRESULT ZVS_CALL Reserved14() = 0;
  virtual HRESULT ZVS_CALL Reserved15() = 0;
  virtual HRESULT ZVS_CALL Reserved16() = 0;
  virtual HRESULT ZVS_CALL Reserved17() = 0;
  virtual HRESULT ZVS_CALL Reserved18() = 0;
  virtual HRESULT ZVS_CALL Reserved19() = 0;
  virtual HRESULT ZVS_CALL Reserved20() = 0;
  virtual HRESULT ZVS_CALL Reserved21() = 0;
  virtual HRESULT ZVS_CALL Reserved22() = 0;
  virtual HRESULT ZVS_CALL Reserved23() = 0;
  virtual HRESULT ZVS_CALL Reserved24() = 0;
  virtual HRESULT ZVS_CALL Reserved25() = 0;
  virtual HRESULT ZVS_CALL Reserved26() = 0;
  virtual HRESULT ZVS_CALL Reserved27() = 0;
  virtual HRESULT ZVS_CALL Reserved28() = 0;
  virtual HRESULT ZVS_CALL Reserved29() = 0;
  virtual HRESULT ZVS_CALL Reserved30() = 0;
  virtual HRESULT ZVS_CALL Reserved31() = 0;
  virtual HRESULT ZVS_CALL Reserved32() = 0;
  virtual HRESULT ZVS_CALL Reserved33() = 0;
  virtual HRESULT ZVS_CALL Reserved34() = 0;
  virtual HRESULT ZVS_CALL Reserved35() = 0;
  virtual HRESULT ZVS_CALL Reserved36() = 0;
  virtual HRESULT ZVS_CALL Reserved37() = 0;
  virtual HRESULT ZVS_CALL Reserved38() = 0;
  virtual HRESULT ZVS_CALL Reserved39() = 0;
  virtual HRESULT ZVS_CALL Reserved40() = 0;
  virtual HRESULT ZVS_CALL Reserved41() = 0;
  virtual HRESULT ZVS_CALL Reserved42() = 0;
  virtual HRESULT ZVS_CALL Reserved43() = 0;
  virtual HRESULT ZVS_CALL Reserved44() = 0;
  virtual HRESULT ZVS_CALL GetMetaAttribute(uint32_t attr, IzvsMetaAttribute** meta) = 0;  // 45
};

// Slot 3: one identifier per call (count 1); returns 0 with an item, 1 at the end.
struct IzvsEnumID : IUnknown {
  virtual HRESULT ZVS_CALL Next(uint32_t count, GUID* id, uint32_t* fetched) = 0;  // 3
};

// An object query on one class (the object's own class, not derived ones). All terms must hold.
struct IzvsQuery : IUnknown {
  virtual HRESULT ZVS_CALL AddI32Term(uint32_t attr, int32_t value) = 0;  // 3
  // Exact, case-sensitive match.
  virtual HRESULT ZVS_CALL AddStringTerm(uint32_t attr, const WCHAR* value) = 0;  // 4
};

// The object store. RemoveObject deletes the object only: references to it that other objects
// hold stay, and GetObject of its identifier fails afterwards.
struct IzvsStorage : IUnknown {
  virtual HRESULT ZVS_CALL Reserved3() = 0;
  virtual HRESULT ZVS_CALL Reserved4() = 0;
  virtual HRESULT ZVS_CALL Reserved5() = 0;
  virtual HRESULT ZVS_CALL Reserved6() = 0;
  virtual HRESULT ZVS_CALL CreateObjectQuery(const GUID& classId, IzvsQuery** query) = 0;  // 7
  virtual HRESULT ZVS_CALL Reserved8() = 0;
  virtual HRESULT ZVS_CALL Reserved9() = 0;
  virtual HRESULT ZVS_CALL Reserved10() = 0;
  virtual HRESULT ZVS_CALL Reserved11() = 0;
  virtual HRESULT ZVS_CALL Reserved12() = 0;
  virtual HRESULT ZVS_CALL Reserved13() = 0;
  virtual HRESULT ZVS_CALL Reserved14() = 0;
  virtual HRESULT ZVS_CALL Reserved15() = 0;
  virtual HRESULT ZVS_CALL Reserved16() = 0;
  virtual HRESULT ZVS_CALL CreateInstance(const GUID& classId, IzvsObject** object) = 0;  // 17
  virtual HRESULT ZVS_CALL Reserved18() = 0;
  virtual HRESULT ZVS_CALL Reserved19() = 0;
  virtual HRESULT ZVS_CALL RemoveObject(const GUID& objectId) = 0;  // 20
  virtual HRESULT ZVS_CALL Reserved21() = 0;
  virtual HRESULT ZVS_CALL GetObject(const GUID& objectId, IzvsObject** object) = 0;  // 22
  virtual HRESULT ZVS_CALL Reserved23() = 0;
  virtual HRESULT ZVS_CALL Reserved24() = 0;
  virtual HRESULT ZVS_CALL Reserved25() = 0;
  virtual HRESULT ZVS_CALL Reserved26() = 0;
  virtual HRESULT ZVS_CALL Reserved27() = 0;
  virtual HRESULT ZVS_CALL Reserved28() = 0;
  virtual HRESULT ZVS_CALL Reserved29() = 0;
  virtual HRESULT ZVS_CALL EnumObjects(IzvsQuery* query, IzvsEnumID** items) = 0;  // 30
};

// The configuration the host hands to the expert: the storage's slots 3 to 30, and 34.
struct IzvsConfiguration : IzvsStorage {
  virtual HRESULT ZVS_CALL Reserved31() = 0;
  virtual HRESULT ZVS_CALL Reserved32() = 0;
  virtual HRESULT ZVS_CALL Reserved33() = 0;
  virtual HRESULT ZVS_CALL GetStorage(IzvsStorage** storage) = 0;  // 34
};

// The event object handed to HandleEvent.
struct IzvsEvent : IUnknown {
  virtual HRESULT ZVS_CALL GetValue(int32_t* value) = 0;  // 3
  virtual HRESULT ZVS_CALL GetKind(int32_t* kind) = 0;    // 4
  // Copies up to capacity bytes; *written is the number copied.
  virtual HRESULT ZVS_CALL GetPayload(uint32_t capacity, void* buffer, uint32_t* written) = 0;  // 5
};

// One changed object of ObjectsChanged: the object and the identifiers of its changed attributes.
struct ChangeRecord {
  IzvsObject* object;
  uint32_t count;
  const uint32_t* ids;
};

// The resource expert, in its four versions; every version is the same vtable, slots 3-13.
struct IzvsResourceExpert : IUnknown {
  virtual HRESULT ZVS_CALL SetConfiguration(IzvsConfiguration* configuration, uint32_t value) = 0;
  virtual HRESULT ZVS_CALL Reserved4(uint32_t a) = 0;
  virtual HRESULT ZVS_CALL Reserved5(uint32_t a, uint32_t b) = 0;
  virtual HRESULT ZVS_CALL ObjectChanged(IzvsObject* object, uint32_t value) = 0;
  virtual HRESULT ZVS_CALL Reserved7(uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual HRESULT ZVS_CALL Refresh(IzvsConfiguration* configuration, int32_t mode) = 0;
  virtual HRESULT ZVS_CALL HandleEvent(IzvsConfiguration* configuration, IzvsEvent* event) = 0;
  virtual HRESULT ZVS_CALL Reserved10(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
};
struct IzvsResourceExpert2 : IzvsResourceExpert {
  virtual HRESULT ZVS_CALL ClaimBindingClasses(IzvsConfiguration* configuration, uint32_t value1,
                                               GUID identifier, uint32_t value2,
                                               uint32_t value3) = 0;
};
struct IzvsResourceExpert3 : IzvsResourceExpert2 {
  virtual HRESULT ZVS_CALL ObjectsChanged(uint32_t a, uint32_t b, uint32_t objectCount,
                                          IzvsObject** objects, uint32_t changeCount,
                                          const ChangeRecord* changes) = 0;
};
// Slot 13 is the destructor: the host never calls it; the last Release does.
struct IzvsResourceExpert4 : IzvsResourceExpert3 {
 protected:
  virtual ~IzvsResourceExpert4() = default;
};

// The 72-byte component record of zvsGetResourceExpertsAsComponents, allocated with zvsAlloc;
// the fields' meanings belong to the host.
struct ComponentRecord {
  uint32_t kind;  // 5
  uint32_t value4;
  GUID componentId;
  uint32_t value24;
  uint8_t unset28[4];
  uint32_t value32;
  uint32_t value36;
  uint8_t unset40[4];
  uint32_t value44;
  uint8_t unset48[24];
};
static_assert(sizeof(ComponentRecord) == 72, "the component record is 72 bytes");
static_assert(offsetof(ComponentRecord, componentId) == 8, "component record layout");
static_assert(offsetof(ComponentRecord, value44) == 44, "component record layout");

// The module's two exports.
using ZvsGetComponentsFn = HRESULT(ZVS_CALL*)(ComponentRecord** components, uint32_t* count);
using ZvsCreateExpertFn = HRESULT(ZVS_CALL*)(GUID componentId, IzvsResourceExpert4** expert);
