// No exception leaves the expert: whatever a host object throws inside HandleEvent,
// ObjectChanged, ObjectsChanged or Refresh comes back as a result code.
#include <functional>
#include <new>

#include "expert_machine.h"
#include "files/dll_wrapper.h"
#include "host/call_wrappers.h"
#include "zvshost/event.h"

namespace expert_test {
namespace {

using tThrow = std::function<void()>;

// An event whose every method runs `thrower` first.
class tThrowingEvent : public IzvsEvent {
 public:
  // The callable is kept and run again on each call, so one event throws the same exception from
  // whichever of its methods the expert asks first.
  explicit tThrowingEvent(tThrow thrower) : thrower_(std::move(thrower)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return kHrNoInterface;
  }
  // The tests create these objects as local variables, so a reference count must not decide their
  // lifetime: AddRef and Release answer fixed numbers, and Release never reports 0.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT ZVS_CALL GetValue(int32_t*) override { return Throw(); }
  HRESULT ZVS_CALL GetKind(int32_t*) override { return Throw(); }
  HRESULT ZVS_CALL GetPayload(uint32_t, void*, uint32_t*) override { return Throw(); }

 private:
  // Leaves by the exception of thrower_; the 0 is returned only if the callable comes back.
  HRESULT Throw() {
    thrower_();
    return 0;
  }
  tThrow thrower_;
};

// An object whose IsType throws; every other method fails.
class tThrowingObject : public IzvsObject {
 public:
  explicit tThrowingObject(tThrow thrower) : thrower_(std::move(thrower)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return kHrNoInterface;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT ZVS_CALL GetID(GUID*) override { return kHrFail; }
  HRESULT ZVS_CALL GetClass(IzvsClass**) override { return kHrFail; }
  HRESULT ZVS_CALL IsType(uint32_t, const GUID&, int32_t*) override {
    // Throws in the cases taken from the table. With a callable that simply returns, as at the end
    // of the change notification test, IsType answers kHrFail instead and so acts as an ordinary
    // failed host call.
    thrower_();
    return kHrFail;
  }
  // The methods that just fail write nothing to their out parameters, so a caller has to look at
  // the result before it uses one.
  HRESULT ZVS_CALL Reserved6() override { return kHrFail; }
  HRESULT ZVS_CALL Commit() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved8() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved9() override { return kHrFail; }
  HRESULT ZVS_CALL SetI32(uint32_t, int32_t) override { return kHrFail; }
  HRESULT ZVS_CALL SetU32(uint32_t, uint32_t) override { return kHrFail; }
  HRESULT ZVS_CALL Reserved12() override { return kHrFail; }
  HRESULT ZVS_CALL SetGuid(uint32_t, const GUID&) override { return kHrFail; }
  HRESULT ZVS_CALL SetString(uint32_t, const WCHAR*) override { return kHrFail; }
  HRESULT ZVS_CALL Reserved15() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved16() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved17() override { return kHrFail; }
  HRESULT ZVS_CALL SetU32Array(uint32_t, uint32_t, const uint32_t*) override { return kHrFail; }
  HRESULT ZVS_CALL Reserved19() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved20() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved21() override { return kHrFail; }
  HRESULT ZVS_CALL SetReferenceArray(uint32_t, uint32_t, IzvsObject* const*) override {
    return kHrFail;
  }
  HRESULT ZVS_CALL Reserved23() override { return kHrFail; }
  HRESULT ZVS_CALL GetU32(uint32_t, uint32_t*) override { return kHrFail; }
  HRESULT ZVS_CALL Reserved25() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved26() override { return kHrFail; }
  HRESULT ZVS_CALL GetString(uint32_t, WCHAR**) override { return kHrFail; }
  HRESULT ZVS_CALL Reserved28() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved29() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved30() override { return kHrFail; }
  HRESULT ZVS_CALL GetU32Array(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
    return kHrFail;
  }
  HRESULT ZVS_CALL Reserved32() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved33() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved34() override { return kHrFail; }
  HRESULT ZVS_CALL GetReferenceArray(uint32_t, uint32_t, IzvsObject**, uint32_t*) override {
    return kHrFail;
  }
  HRESULT ZVS_CALL AddToReferenceArray(uint32_t, IzvsObject*) override { return kHrFail; }
  HRESULT ZVS_CALL RemoveFromReferenceArray(uint32_t, IzvsObject*) override { return kHrFail; }
  HRESULT ZVS_CALL GetReferenceArrayAsEnum(uint32_t, uint32_t, IzvsEnumID**) override {
    return kHrFail;
  }
  HRESULT ZVS_CALL Reserved39() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved40() override { return kHrFail; }
  HRESULT ZVS_CALL Reserved41() override { return kHrFail; }
  HRESULT ZVS_CALL GetStorage(IzvsStorage**) override { return kHrFail; }

 private:
  tThrow thrower_;
};

// A configuration whose object queries throw; every other method fails.
#define KOPXIE_FAIL_SLOT(n)                 \
  HRESULT ZVS_CALL Reserved##n() override { \
    return kHrFail;                         \
  }
class tThrowingConfiguration : public IzvsConfiguration {
 public:
  explicit tThrowingConfiguration(tThrow thrower) : thrower_(std::move(thrower)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return kHrNoInterface;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Each use defines one numbered method: KOPXIE_FAIL_SLOT(3) becomes Reserved3 answering kHrFail.
  // The expansion ends with the closing brace of the body, so no semicolon follows.
  KOPXIE_FAIL_SLOT(3)
  KOPXIE_FAIL_SLOT(4)
  KOPXIE_FAIL_SLOT(5)
  KOPXIE_FAIL_SLOT(6)
  HRESULT ZVS_CALL CreateObjectQuery(const GUID&, IzvsQuery**) override {
    // Throws before anything is written to the out parameter, so no query reaches the caller. This
    // is the one method here that throws, which places the exception in the search for objects.
    thrower_();
    return kHrFail;
  }
  KOPXIE_FAIL_SLOT(8)
  KOPXIE_FAIL_SLOT(9)
  KOPXIE_FAIL_SLOT(10)
  KOPXIE_FAIL_SLOT(11)
  KOPXIE_FAIL_SLOT(12)
  KOPXIE_FAIL_SLOT(13)
  KOPXIE_FAIL_SLOT(14)
  KOPXIE_FAIL_SLOT(15)
  KOPXIE_FAIL_SLOT(16)
  HRESULT ZVS_CALL CreateInstance(const GUID&, IzvsObject**) override { return kHrFail; }
  KOPXIE_FAIL_SLOT(18)
  KOPXIE_FAIL_SLOT(19)
  HRESULT ZVS_CALL RemoveObject(const GUID&) override { return kHrFail; }
  KOPXIE_FAIL_SLOT(21)
  HRESULT ZVS_CALL GetObject(const GUID&, IzvsObject**) override { return kHrFail; }
  KOPXIE_FAIL_SLOT(23)
  KOPXIE_FAIL_SLOT(24)
  KOPXIE_FAIL_SLOT(25)
  KOPXIE_FAIL_SLOT(26)
  KOPXIE_FAIL_SLOT(27)
  KOPXIE_FAIL_SLOT(28)
  KOPXIE_FAIL_SLOT(29)
  HRESULT ZVS_CALL EnumObjects(IzvsQuery*, IzvsEnumID**) override { return kHrFail; }
  KOPXIE_FAIL_SLOT(31)
  KOPXIE_FAIL_SLOT(32)
  KOPXIE_FAIL_SLOT(33)
  HRESULT ZVS_CALL GetStorage(IzvsStorage**) override { return kHrFail; }

 private:
  tThrow thrower_;
};
#undef KOPXIE_FAIL_SLOT

// Of no type the module knows (an int would be an HRESULT on some targets).
struct sUnknownThrow {};

// Pairs an exception with its expected answer. The thrower runs inside a host object's method, so
// the exception passes through the expert's own code before it is turned into a result; the name
// is printed when a check fails.
struct sThrowCase {
  const char* name;
  tThrow thrower;
  HRESULT atTheBoundary;  // what an interface method answers for it
};

// bad_alloc has an answer of its own, while runtime_error, also a standard exception, gives
// kHrFail. Of the two bare results, kHrSchemaMismatch passes through unchanged and
// kHrNotImplemented comes out as kHrFail. The casts fix the thrown type to HRESULT, because a
// catch clause does not convert one number type to another.
std::vector<sThrowCase> ThrowCases() {
  return {
      {"bad_alloc", [] { throw std::bad_alloc(); }, kHrOutOfMemory},
      {"dll wrapper",
       [] {
         throw CDllWrapperException{CDllWrapperException::kLoadFailed, 126, "kopxirmu.dll"};
       },
       kHrFail},
      {"schema mismatch", [] { throw static_cast<HRESULT>(kHrSchemaMismatch); }, kHrSchemaMismatch},
      {"other bare result", [] { throw static_cast<HRESULT>(kHrNotImplemented); }, kHrFail},
      {"unknown", [] { throw sUnknownThrow{}; }, kHrFail},
      {"runtime_error", [] { throw std::runtime_error("x"); }, kHrFail},
  };
}

// Gives these tests a suite name of their own; expert and host come from ExpertMachine.
class Boundary : public ExpertMachine {};

TEST_F(Boundary, HandleEventTurnsEveryExceptionIntoItsResult) {
  for (const sThrowCase& c : ThrowCases()) {
    tThrowingEvent event(c.thrower);
    EXPECT_EQ(expert->HandleEvent(host.configuration(), &event), c.atTheBoundary) << c.name;
  }
  // A failed host call returns r as it stood: 0 before any step.
  tThrowingEvent failedCall(
      [] { throw CzvsException("IzvsEvent::GetKind", nullptr, kIidIUnknown, kHrFail); });
  // The exception carries kHrFail, yet the answer is 0: a CzvsException is not turned into the
  // code it holds, unlike a thrown schema mismatch.
  EXPECT_EQ(expert->HandleEvent(host.configuration(), &failedCall), 0);
}

TEST_F(Boundary, ChangeNotificationsTurnEveryExceptionIntoItsResult) {
  for (const sThrowCase& c : ThrowCases()) {
    tThrowingObject object(c.thrower);
    EXPECT_EQ(expert->ObjectChanged(&object, 0), c.atTheBoundary) << c.name;
    IzvsObject* objects[] = {&object};
    // The same object again through the array form. The second array has a count of 0, and for
    // that its null pointer is accepted.
    EXPECT_EQ(expert->ObjectsChanged(0, 0, 1, objects, 0, nullptr), c.atTheBoundary) << c.name;
  }
  // A failed host call in the classification leaves the change accepted.
  tThrowingObject failing([] {});
  EXPECT_EQ(expert->ObjectChanged(&failing, 0), 0);
}

TEST_F(Boundary, ChangeNotificationsRefuseMissingArrays) {
  // Each of the two arrays is refused when its count is 1 and its pointer null. The single-object
  // form treats null differently and answers 0.
  EXPECT_EQ(expert->ObjectsChanged(0, 0, 1, nullptr, 0, nullptr), kHrNullArgument);
  EXPECT_EQ(expert->ObjectsChanged(0, 0, 0, nullptr, 1, nullptr), kHrNullArgument);
  EXPECT_EQ(expert->ObjectChanged(nullptr, 0), 0);
}

TEST_F(Boundary, RefreshAnswersZeroWhateverItsStepsThrow) {
  for (const sThrowCase& c : ThrowCases()) {
    // The stored configuration is the one worked on: its PXI system lookup throws.
    tThrowingConfiguration configuration(c.thrower);
    // SetConfiguration succeeds even with this object, so the exception is first met in the calls
    // below.
    ASSERT_EQ(expert->SetConfiguration(&configuration, 0), 0);
    // The case's expected code is not used here, because Refresh reports 0 for each of the
    // exceptions.
    EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0) << c.name;
    // A change notification's rewrite of pxiident.ini fails instead.
    EXPECT_LT(expert->ObjectsChanged(0, 0, 0, nullptr, 0, nullptr), 0) << c.name;
  }
  ASSERT_EQ(expert->SetConfiguration(host.configuration(), 0), 0);
  // The host's own failures end the refresh at any call and still give 0.
  zvshost::Fault fault;
  // The host's own configuration has been stored again, so the lookup that threw in the loop no
  // longer ends the refresh and the failure comes from SetString.
  host.faults().FailFrom("IzvsObject::SetString", 1, fault);
  EXPECT_EQ(expert->Refresh(host.configuration(), 0), 0);
}

}  // namespace
}  // namespace expert_test
