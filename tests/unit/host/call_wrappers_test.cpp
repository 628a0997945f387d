// Host call wrappers, CzvsException and the tree operations, against zvshost and small fakes.
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "host/host_schema.h"
#include "host_test_util.h"
#include "zvshost/host.h"

using zvshost::Fault;
using zvshost::Host;
using zvshost::Value;

namespace {

// The top bit makes this negative as an HRESULT, and so a failure. It differs from the 0x80004005
// seen below, so finding it in an exception shows that it came from the armed fault.
constexpr HRESULT kHostCode = static_cast<HRESULT>(0x80041001);

// Each test gets a host of its own. Read and Commits look into the database directly rather than
// through the wrappers under test, so they show what the host really holds.
class WrapperTest : public ::testing::Test {
 protected:
  Host host;
  IzvsConfiguration* config() { return host.configuration(); }
  GUID Id(IzvsObject* o) { return ZvsGetID(o); }
  Value Read(IzvsObject* o, uint32_t attr) {
    Value v;
    // A failed lookup is recorded without ending the test, and the caller then gets a default
    // Value.
    EXPECT_TRUE(host.database().Get(Id(o), attr, &v).ok());
    return v;
  }
  // The result of Find is used unchecked, so the object must still be in the database.
  uint32_t Commits(IzvsObject* o) { return host.database().Find(Id(o))->commits; }
};

// The texts, the source and the interface GUID travel from the host's error object into the
// exception, while what() holds the name of the method that failed.
TEST_F(WrapperTest, AFailedCallWithErrorInformationCarriesItAll) {
  auto chassis = ZvsCreateInstance(config(), kClassChassis);
  host.faults().FailCall("IzvsObject::GetU32", 1, Fault{kHostCode, "chassis store offline"});
  try {
    ZvsGetU32(chassis.get(), kAttrChassisNumber);
    FAIL() << "no exception";
  } catch (const CzvsException& e) {
    EXPECT_STREQ(e.what(), "IzvsObject::GetU32");
    EXPECT_EQ(e.result(), kHostCode);
    EXPECT_EQ(Narrow(e.description()), "chassis store offline");
    EXPECT_EQ(Narrow(e.source()), "zvshost");
    EXPECT_TRUE(SameGuid(e.errorGuid(), kIidIzvsObject));
    EXPECT_EQ(e.helpContext(), 0u);
    EXPECT_EQ(e.helpFile(), tWideString());
    // Copies carry every field.
    CzvsException copy = e;
    EXPECT_STREQ(copy.what(), "IzvsObject::GetU32");
    EXPECT_EQ(copy.result(), kHostCode);
    EXPECT_EQ(copy.description(), e.description());
  }
}

// Error information can be absent in two ways: the object denies support for the interface
// although information was set, or it claims support and none was set. In both, the text "ignored"
// must not appear, and the method name and result must still be there.
TEST_F(WrapperTest, AFailedCallWithoutErrorInformationCarriesMessageAndResultOnly) {
  auto chassis = ZvsCreateInstance(config(), kClassChassis);
  struct Case {
    const char* name;
    bool supported;
    bool withInfo;
  } cases[] = {{"interface not supported", false, true}, {"no error information", true, false}};
  for (const Case& c : cases) {
    host.SetErrorInfoSupport(c.supported);
    host.faults().Clear();
    // Both rounds call GetU32 and the counter is not reset between them. A fault from call 1
    // onwards covers both, where one for call 1 alone could miss the second.
    host.faults().FailFrom("IzvsObject::GetU32", 1, Fault{kHostCode, "ignored", c.withInfo});
    try {
      ZvsGetU32(chassis.get(), kAttrChassisNumber);
      ADD_FAILURE() << c.name;
    } catch (const CzvsException& e) {
      EXPECT_STREQ(e.what(), "IzvsObject::GetU32") << c.name;
      EXPECT_EQ(e.result(), kHostCode) << c.name;
      EXPECT_EQ(e.description(), tWideString()) << c.name;
      EXPECT_EQ(e.source(), tWideString()) << c.name;
      EXPECT_TRUE(SameGuid(e.errorGuid(), GUID{})) << c.name;
    }
  }
}

// Every wrapper names its method, and raises only on a negative result.
TEST_F(WrapperTest, EveryWrapperNamesItsMethod) {
  // The objects, class, attribute, query and enumerator are all made before a fault is armed, so
  // that each case below has something valid to work on.
  auto chassis = ZvsCreateInstance(config(), kClassChassis);
  auto slot = ZvsCreateInstance(config(), kClassSlot);
  ZvsAddToReferenceArray(chassis.get(), kAttrChassisSlots, slot.get());
  auto cls = ZvsGetClass(chassis.get());
  auto meta = ZvsGetMetaAttribute(cls.get(), kAttrChassisNumber);
  auto query = ZvsCreateObjectQuery(config(), kClassChassis);
  auto items = ZvsEnumObjects(config(), query.get());
  // Storage and configuration share several operations, such as CreateInstance and GetObject. The
  // pointer type picks the overload, and the exception must name the interface that was actually
  // called.
  IzvsStorage* storage = host.storage();
  // The ids are read up front so that each lambda makes just the one wrapper call it is listed
  // for.
  GUID chassisId = Id(chassis.get());
  GUID slotId = Id(slot.get());
  IzvsObject* c = chassis.get();
  // text points into x, so x has to outlive the lambdas that use it.
  tWideString x = W("x");
  const WCHAR* text = x.c_str();
  // The method string does three jobs: it selects the call to fail, it is the expected what(), and
  // it serves as the fault's description.
  struct Case {
    const char* method;
    std::function<void()> call;
  };
  std::vector<Case> cases = {
      {"IzvsMetaAttribute::GetType", [&] { ZvsGetType(meta.get()); }},
      {"IzvsObject::GetID", [&] { ZvsGetID(c); }},
      {"IzvsObject::GetClass", [&] { ZvsGetClass(c); }},
      {"IzvsObject::IsType", [&] { ZvsIsType(c, kClassChassis); }},
      {"IzvsObject::Commit", [&] { ZvsCommit(c); }},
      {"IzvsObject::SetI32", [&] { ZvsSetI32(c, kAttrChassisEntrySlot, -1); }},
      {"IzvsObject::SetU32", [&] { ZvsSetU32(c, kAttrChassisNumber, 1); }},
      {"IzvsObject::SetGuid", [&] { ZvsSetGuid(c, kAttrComponentId, GUID{}); }},
      {"IzvsObject::SetString", [&] { ZvsSetString(c, kAttrChassisModel, text); }},
      {"IzvsObject::SetU32Array", [&] { ZvsSetU32Array(c, kAttrChassisSlots, {}); }},
      {"IzvsObject::SetReferenceArray",
       [&] { ZvsSetReferenceArray(c, kAttrChassisSlots, 0, nullptr); }},
      {"IzvsObject::GetU32", [&] { ZvsGetU32(c, kAttrChassisNumber); }},
      {"IzvsObject::GetString", [&] { ZvsGetString(c, kAttrChassisModel); }},
      {"IzvsObject::GetU32Array", [&] { ZvsGetU32Array(c, kAttrChassisSlots); }},
      {"IzvsObject::GetReferenceArray", [&] { ZvsGetReferenceArray(c, kAttrChassisSlots); }},
      {"IzvsObject::AddToReferenceArray", [&] { ZvsAddToReferenceArray(c, kAttrChassisSlots, c); }},
      {"IzvsObject::RemoveFromReferenceArray",
       [&] { ZvsRemoveFromReferenceArray(c, kAttrChassisSlots, c); }},
      {"IzvsObject::GetReferenceArrayAsEnum",
       [&] { ZvsGetReferenceArrayAsEnum(c, kAttrChassisSlots); }},
      {"IzvsObject::GetStorage", [&] { ZvsGetStorage(c); }},
      {"IzvsClass::GetMetaAttribute", [&] { ZvsGetMetaAttribute(cls.get(), kAttrChassisNumber); }},
      {"IzvsStorage::CreateInstance", [&] { ZvsCreateInstance(storage, kClassSlot); }},
      {"IzvsStorage::CreateObjectQuery", [&] { ZvsCreateObjectQuery(storage, kClassSlot); }},
      {"IzvsStorage::GetObject", [&] { ZvsGetObject(storage, slotId); }},
      {"IzvsStorage::EnumObjects", [&] { ZvsEnumObjects(storage, query.get()); }},
      {"IzvsStorage::RemoveObject", [&] { ZvsRemoveObject(storage, slotId); }},
      {"IzvsQuery::AddI32Term", [&] { ZvsAddI32Term(query.get(), kAttrChassisNumber, 1); }},
      {"IzvsQuery::AddStringTerm", [&] { ZvsAddStringTerm(query.get(), kAttrChassisModel, text); }},
      {"IzvsEnumID::Next",
       [&] {
         GUID id;
         ZvsNext(items.get(), &id);
       }},
      {"IzvsConfiguration::GetStorage", [&] { ZvsGetStorage(config()); }},
      {"IzvsConfiguration::CreateObjectQuery", [&] { ZvsCreateObjectQuery(config(), kClassSlot); }},
      {"IzvsConfiguration::CreateInstance", [&] { ZvsCreateInstance(config(), kClassSlot); }},
      {"IzvsConfiguration::RemoveObject", [&] { ZvsRemoveObject(config(), chassisId); }},
      {"IzvsConfiguration::GetObject", [&] { ZvsGetObject(config(), chassisId); }},
      {"IzvsConfiguration::EnumObjects", [&] { ZvsEnumObjects(config(), query.get()); }},
  };
  for (const Case& k : cases) {
    host.faults().Clear();
    // The set-up has already called some of these methods, for instance GetClass and
    // CreateInstance. Without the reset, number 1 would already be used up for them.
    host.faults().ResetCounters();
    host.faults().FailCall(k.method, 1, Fault{kHostCode, k.method});
    try {
      k.call();
      // ADD_FAILURE does not return, so one silent wrapper does not hide the results of the cases
      // after it.
      ADD_FAILURE() << k.method << ": no exception";
    } catch (const CzvsException& e) {
      EXPECT_STREQ(e.what(), k.method);
      EXPECT_EQ(e.result(), kHostCode) << k.method;
      EXPECT_EQ(Narrow(e.description()), k.method);
    }
    // The failing call was made once: a wrapper neither retries nor asks twice.
    EXPECT_EQ(host.faults().Calls(k.method), 1u) << k.method;
    // A success that is not 0 is still a success.
    host.faults().Clear();
    // The failure above was call 1, so the next call is number 2. Its result of 1 is positive, and
    // a wrapper that tested for 0 instead of for a negative value would throw here.
    host.faults().FailCall(k.method, 2, Fault{1, ""});
    EXPECT_NO_THROW(k.call()) << k.method;
  }
}

// The zeros in the array, including those in the middle, must come back with the full length of 8
// and in the same order.
TEST_F(WrapperTest, ArraysAndTextsComeBackWhole) {
  auto bus = ZvsCreateInstance(config(), kClassTriggerBus);
  ZvsSetU32Array(bus.get(), kAttrTriggerBusReservations, {1, 0, 1, 1, 0, 0, 0, 1});
  EXPECT_EQ(ZvsGetU32Array(bus.get(), kAttrTriggerBusReservations),
            (std::vector<uint32_t>{1, 0, 1, 1, 0, 0, 0, 1}));
  ZvsSetString(bus.get(), kAttrTriggerBusSlotList, W("1-4,6"));
  EXPECT_EQ(Narrow(ZvsGetString(bus.get(), kAttrTriggerBusSlotList)), "1-4,6");
  EXPECT_TRUE(ZvsIsOfClass(bus.get(), kClassTriggerBus));
  EXPECT_FALSE(ZvsIsOfClass(bus.get(), kClassChassis));
}

// The last argument decides about commits only. Linking b with false still changes both lists, as
// the reads show, but leaves b at 0 commits and the parent at the 1 it got from linking a.
TEST_F(WrapperTest, LinkObjectsFillsBothListsAndCommitsWhenAsked) {
  auto parent = ZvsCreateInstance(config(), kClassBridge);
  auto a = ZvsCreateInstance(config(), kClassBridge);
  auto b = ZvsCreateInstance(config(), kClassBridge);
  EXPECT_EQ(LinkObjects(parent.get(), a.get(), true), 0);
  EXPECT_EQ(LinkObjects(parent.get(), b.get(), false), 0);
  EXPECT_EQ(Read(parent.get(), kAttrChildren), Value::ReferenceArray({Id(a.get()), Id(b.get())}));
  EXPECT_EQ(Read(a.get(), kAttrParents), Value::ReferenceArray({Id(parent.get())}));
  EXPECT_EQ(Read(b.get(), kAttrParents), Value::ReferenceArray({Id(parent.get())}));
  EXPECT_EQ(Commits(parent.get()), 1u);
  EXPECT_EQ(Commits(a.get()), 1u);
  EXPECT_EQ(Commits(b.get()), 0u);
  // ReadReferenceArray gives the same objects, in order.
  auto children = ReadReferenceArray(parent.get(), kAttrChildren);
  ASSERT_EQ(children.size(), 2u);
  // Comparing pointers, not ids, shows that the host hands out the same object again rather than
  // another one with the same id.
  EXPECT_EQ(children[0].get(), a.get());
  EXPECT_EQ(children[1].get(), b.get());
  // The parent is committed first: with the second commit failing, only the parent's is stored.
  host.faults().ResetCounters();
  // Counted from the reset, the parent's commit is number 1 and b's is number 2. The parent goes
  // from 1 commit to 2, and b stays at 0 when the exception leaves LinkObjects. The first commit
  // is not undone.
  host.faults().FailCall("IzvsObject::Commit", 2, Fault{kHostCode, "commit"});
  EXPECT_THROW(LinkObjects(parent.get(), b.get(), true), CzvsException);
  EXPECT_EQ(Commits(parent.get()), 2u);
  EXPECT_EQ(Commits(b.get()), 0u);
}

// A new object has neither list yet, and UnlinkObject must not treat that as an error. It writes
// both lists as empty, which is why two empty entries appear in the dump.
TEST_F(WrapperTest, UnlinkObjectOnALoneObjectClearsBothListsAndSucceeds) {
  auto lone = ZvsCreateInstance(config(), kClassBridge);
  EXPECT_NO_THROW(UnlinkObject(lone.get(), true));
  EXPECT_EQ(host.database().Dump(),
            "objects 1\n"
            "object {00000001-0000-0000-7A76-73686F737400} Bridge\n"
            "  0xEEC0000C refs []\n"
            "  0xEEC001A4 refs []\n");
  EXPECT_EQ(Commits(lone.get()), 1u);
}

// The object in the middle has two parents and two children, and one parent, other, is also a
// child of root. Root's children go from middle and other to other alone, so only the unlinked
// object is taken out. The leaves end up without parents and are not attached to root instead.
TEST_F(WrapperTest, UnlinkObjectTakesTheObjectOutOfTheTree) {
  auto root = ZvsCreateInstance(config(), kClassBridge);
  auto other = ZvsCreateInstance(config(), kClassBridge);
  auto middle = ZvsCreateInstance(config(), kClassBridge);
  auto leaf1 = ZvsCreateInstance(config(), kClassBridge);
  auto leaf2 = ZvsCreateInstance(config(), kClassBridge);
  LinkObjects(root.get(), middle.get(), false);
  LinkObjects(other.get(), middle.get(), false);
  LinkObjects(root.get(), other.get(), false);
  LinkObjects(middle.get(), leaf1.get(), false);
  LinkObjects(middle.get(), leaf2.get(), false);
  UnlinkObject(middle.get(), true);
  EXPECT_EQ(Read(root.get(), kAttrChildren), Value::ReferenceArray({Id(other.get())}));
  EXPECT_EQ(Read(other.get(), kAttrChildren), Value::ReferenceArray({}));
  EXPECT_EQ(Read(leaf1.get(), kAttrParents), Value::ReferenceArray({}));
  EXPECT_EQ(Read(leaf2.get(), kAttrParents), Value::ReferenceArray({}));
  EXPECT_EQ(Read(middle.get(), kAttrParents), Value::ReferenceArray({}));
  EXPECT_EQ(Read(middle.get(), kAttrChildren), Value::ReferenceArray({}));
  // All links were made without committing, so the single commit comes from UnlinkObject. It
  // covers the four neighbours as well as the object itself, and middle is committed once although
  // four links were cut.
  for (auto* o : {root.get(), other.get(), middle.get(), leaf1.get(), leaf2.get()}) {
    EXPECT_EQ(Commits(o), 1u);
  }
}

// Removing an object leaves its id in the parent's list. Reading the list then raises from the
// lookup of that id; the entry is not skipped and no null pointer is returned for it.
TEST_F(WrapperTest, ReadReferenceArrayRaisesForAnEntryWhoseObjectIsGone) {
  auto parent = ZvsCreateInstance(config(), kClassBridge);
  auto child = ZvsCreateInstance(config(), kClassBridge);
  LinkObjects(parent.get(), child.get(), false);
  ZvsRemoveObject(config(), Id(child.get()));
  try {
    ReadReferenceArray(parent.get(), kAttrChildren);
    FAIL() << "no exception";
  } catch (const CzvsException& e) {
    EXPECT_STREQ(e.what(), "IzvsStorage::GetObject");
    EXPECT_EQ(e.result(), static_cast<HRESULT>(0x80004005));
    // The child was the second object created, so the id in the message begins with 00000002.
    EXPECT_EQ(Narrow(e.description()),
              "IzvsStorage::GetObject: no object {00000002-0000-0000-7A76-73686F737400}");
  }
}

// ---- CzvsException against fakes: all-or-nothing reading and releases on every path.

class FakeErrorInfo final : public IErrorInfo {
 public:
  int failAt = 0;  // 1 description, 2 GUID, 3 help context, 4 help file, 5 source; 0 none
  // The fake lives on the stack, so Release only counts and deletes nothing. The initial 1 stands
  // for the test's own reference, and a count of 1 at the end means that whatever was taken has
  // been given back.
  ULONG refs = 1;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return static_cast<HRESULT>(0x80004002);
  }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* b) override { return Text(1, u"what failed", b); }
  // On failure the output is left unwritten, so the reader has to go by the result and not by the
  // value.
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* g) override {
    if (failAt == 2)
      return static_cast<HRESULT>(0x80004005);
    *g = kIidIzvsQuery;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* c) override {
    if (failAt == 3)
      return static_cast<HRESULT>(0x80004005);
    *c = 42;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* b) override { return Text(4, u"help.txt", b); }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* b) override { return Text(5, u"fake host", b); }

 private:
  // Serves the three text getters. Each passes its own number, which fails when it equals failAt.
  // Otherwise the caller receives a newly allocated string that it must free.
  HRESULT Text(int at, const char16_t* text, BSTR* b) {
    if (failAt == at)
      return static_cast<HRESULT>(0x80004005);
    // The characters are copied one by one because OLECHAR is not the same type as char16_t.
    std::vector<OLECHAR> t;
    for (; *text; ++text)
      t.push_back(static_cast<OLECHAR>(*text));
    // SysAllocString reads up to a zero, and the loop above stops before copying the terminator.
    t.push_back(0);
    *b = SysAllocString(t.data());
    return 0;
  }
};

// Stands in for the object whose call failed. hasSupport decides whether it admits to
// ISupportErrorInfo at all, and supports is what it answers when asked about a particular
// interface.
class FakeObject final : public ISupportErrorInfo {
 public:
  HRESULT supports = 0;
  bool hasSupport = true;
  ULONG refs = 1;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!hasSupport || !SameGuid(iid, kIidISupportErrorInfo))
      return static_cast<HRESULT>(0x80004002);
    *out = static_cast<ISupportErrorInfo*>(this);
    // By the COM rule a successful query hands out a counted reference, so the reader owes one
    // Release, which the tests check through refs.
    AddRef();
    return 0;
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return supports; }
};

// Value 0 lets all reads succeed, and 1 to 5 each break one. With 5 only the source fails, yet the
// description and the help file must be empty too: nothing that was read is kept in part. The
// method name and the result do not depend on these reads.
TEST(CzvsException, KeepsTheTextsOnlyWhenAllFiveReadsSucceed) {
  for (int failAt = 0; failAt <= 5; ++failAt) {
    FakeErrorInfo info;
    info.failAt = failAt;
    FakeObject object;
    // SetErrorInfo stores the object for the current thread and takes a reference. The exception's
    // constructor has to collect it from there and release it, or the count checked below would
    // stay above 1.
    ASSERT_EQ(SetErrorInfo(0, &info), 0);
    CzvsException e("IzvsQuery::AddI32Term", &object, kIidIzvsQuery, kHostCode);
    EXPECT_STREQ(e.what(), "IzvsQuery::AddI32Term");
    EXPECT_EQ(e.result(), kHostCode);
    if (failAt == 0) {
      EXPECT_EQ(Narrow(e.description()), "what failed");
      EXPECT_EQ(Narrow(e.helpFile()), "help.txt");
      EXPECT_EQ(Narrow(e.source()), "fake host");
      EXPECT_EQ(e.helpContext(), 42u);
      EXPECT_TRUE(SameGuid(e.errorGuid(), kIidIzvsQuery));
    } else {
      EXPECT_EQ(e.description(), tWideString()) << failAt;
      EXPECT_EQ(e.helpFile(), tWideString()) << failAt;
      EXPECT_EQ(e.source(), tWideString()) << failAt;
    }
    // Every reference taken is given back, on every path.
    EXPECT_EQ(info.refs, 1u) << failAt;
    EXPECT_EQ(object.refs, 1u) << failAt;
  }
}

// Three refusals: the object does not offer the interface, it answers 1, or it answers with a
// failure. The 1 matters most, since it is not negative and would pass an ordinary success test,
// yet it means no. Only 0 allows the reading.
TEST(CzvsException, ReadsNothingWithoutSupportForTheInterface) {
  struct Case {
    bool hasSupport;
    HRESULT supports;
  } cases[] = {{false, 0}, {true, 1}, {true, static_cast<HRESULT>(0x80004005)}};
  for (const Case& c : cases) {
    FakeErrorInfo info;
    FakeObject object;
    object.hasSupport = c.hasSupport;
    object.supports = c.supports;
    ASSERT_EQ(SetErrorInfo(0, &info), 0);
    CzvsException e("IzvsObject::Commit", &object, kIidIzvsObject, kHostCode);
    EXPECT_EQ(e.description(), tWideString());
    EXPECT_EQ(object.refs, 1u);
    // Nothing collected the error object, so the thread may still hold it. Clearing the slot gives
    // that reference back, and also keeps it from pointing at info once this round's local objects
    // are gone.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(info.refs, 1u);
  }
  // With no object to ask, the constructor must not call through the pointer and still has to keep
  // the result.
  CzvsException none("IzvsObject::Commit", nullptr, kIidIzvsObject, kHostCode);
  EXPECT_EQ(none.result(), kHostCode);
}

// ---- The boundary: no exception leaves a host-facing operation.

TEST(GuardHostCall, TurnsEveryExceptionIntoItsResult) {
  struct Case {
    const char* name;
    std::function<HRESULT()> body;
    HRESULT expected;
  };
  // A returned 3 passes through untouched, and a CzvsException gives the result it carries. Of the
  // bare results thrown here, the schema mismatch keeps its own code, 0x80040306, while 0x80040303
  // is turned into the general failure 0x80004005. Running out of memory has its own code,
  // 0x8007000E. The runtime_error and the plain int, which is no standard exception, end as the
  // general failure.
  std::vector<Case> cases = {
      {"result", [] { return static_cast<HRESULT>(3); }, 3},
      {"CzvsException",
       []() -> HRESULT {
         throw CzvsException("IzvsObject::GetU32", nullptr, kIidIzvsObject, kHostCode);
       },
       kHostCode},
      {"bare schema mismatch", []() -> HRESULT { ThrowSchemaMismatch(); },
       static_cast<HRESULT>(0x80040306)},
      {"other bare result", []() -> HRESULT { throw static_cast<HRESULT>(0x80040303); },
       static_cast<HRESULT>(0x80004005)},
      {"bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, static_cast<HRESULT>(0x8007000E)},
      {"runtime_error", []() -> HRESULT { throw std::runtime_error("x"); },
       static_cast<HRESULT>(0x80004005)},
      {"int", []() -> HRESULT { throw 7; }, static_cast<HRESULT>(0x80004005)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GuardHostCall(c.body), c.expected) << c.name;
}

}  // namespace
