// The host interfaces over the database: the contract's behaviour, error information on every
// failure, counters and the fault injector.
#include <gtest/gtest.h>

#include "host/host_schema.h"
#include "host/zvs_alloc.h"
#include "zvshost/event.h"
#include "zvshost/loader.h"
#include "zvshost_test_util.h"

using zvshost::Fault;
using zvshost::Host;
using zvshost::Value;

namespace {

// 0x80070057 is the standard E_INVALIDARG, expected wherever an attribute, a type, a class or a
// flag does not fit the call.
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);

// Googletest builds a new fixture for each test, so every test starts with its own host, database,
// call counters and faults. Expected counts and identifiers rely on that.
class HostTest : public ::testing::Test {
 protected:
  Host host;
  IzvsConfiguration* config() { return host.configuration(); }
  // A helper that returns a value cannot use ASSERT, which returns void, so a failed creation is
  // recorded as a failure and the test goes on with whatever pointer it got.
  tComPtr<IzvsObject> Create(const GUID& cls) {
    tComPtr<IzvsObject> o;
    EXPECT_EQ(config()->CreateInstance(cls, o.put()), 0);
    return o;
  }
  static GUID Id(IzvsObject* o) {
    GUID id{};
    o->GetID(&id);
    return id;
  }
  // Reads one identifier at a time until Next answers other than 0. The start value 7 is one that
  // Next should never leave: the final check for 0 then proves that the ending call wrote the
  // count, even for an empty list. The enumerator is used up afterwards.
  std::vector<GUID> Enumerate(IzvsEnumID* items) {
    std::vector<GUID> ids;
    GUID id;
    uint32_t fetched = 7;
    while (items->Next(1, &id, &fetched) == 0) {
      EXPECT_EQ(fetched, 1u);
      ids.push_back(id);
    }
    EXPECT_EQ(fetched, 0u);
    return ids;
  }
};

TEST_F(HostTest, UnsetAttributesReadAsZeroEmptyTextAndEmptyArray) {
  auto chassis = Create(kClassChassis);
  // The 99s make sure that the zeros checked below were written by the calls and were not there
  // before.
  uint32_t u = 99, count = 99;
  EXPECT_EQ(chassis->GetU32(kAttrChassisNumber, &u), 0);
  EXPECT_EQ(u, 0u);
  WCHAR* text = nullptr;
  // The count is taken right before GetString, so the difference of one block is the returned text
  // alone. Any allocation placed between would break the comparison.
  uint32_t before = zvsLiveBlocks();
  ASSERT_EQ(chassis->GetString(kAttrChassisModel, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(zvsLiveBlocks(), before + 1);  // the text is the caller's, from zvsAlloc
  zvsFree(text);
  EXPECT_EQ(zvsLiveBlocks(), before);
  // Capacity 0 with a null buffer only asks for the count, which is how a caller learns the size
  // to allocate.
  EXPECT_EQ(chassis->GetReferenceArray(kAttrChassisSlots, 0, nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
  // The same attribute read as an array of another element type is refused, even though it is
  // empty and no buffer is given.
  EXPECT_EQ(chassis->GetU32Array(kAttrChassisSlots, 0, nullptr, &count), kInvalidArg);
}

TEST_F(HostTest, AnAttributeTheClassLacksFailsWithErrorInformation) {
  auto bus = Create(kClassTriggerBus);
  uint32_t u;
  EXPECT_EQ(bus->GetU32(kAttrChassisNumber, &u), kInvalidArg);
  EXPECT_EQ(TakeErrorInfo(), std::make_pair(std::string("IzvsObject::GetU32: class TriggerBus has "
                                                        "no attribute 0x58C0000A"),
                                            std::string("zvshost")));
  tComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(bus->QueryInterface(kIidISupportErrorInfo, reinterpret_cast<void**>(support.put())), 0);
  // 0 (S_OK) means that the interface reports error information and 1 (S_FALSE) that it does not.
  // An object vouches for IzvsObject only, not for IzvsClass.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIidIzvsObject), 0);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIidIzvsClass), 1);
  // The switch takes effect on an interface that is already held: the same pointer now answers 1.
  host.SetErrorInfoSupport(false);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIidIzvsObject), 1);
}

TEST_F(HostTest, EveryFailureDescribesWhatFailed) {
  auto bus = Create(kClassTriggerBus);
  tComPtr<IzvsClass> cls;
  ASSERT_EQ(bus->GetClass(cls.put()), 0);
  tComPtr<IzvsMetaAttribute> meta;
  tComPtr<IzvsQuery> query;
  tComPtr<IzvsObject> object;
  tComPtr<IzvsEnumID> items;
  // Only the first field is set, so the identifier prints as
  // {0000DEAD-0000-0000-0000-000000000000} in the descriptions below.
  GUID nowhere{0xDEAD, 0, 0, {0}};
  uint32_t u;
  // The calls run while the array is being built, in the order written, and each row keeps its
  // result. By the time the loop starts, only the last failure's error information can still be
  // read, so the loop compares result codes and uses the description as its message.
  struct Case {
    HRESULT got;
    HRESULT expected;
    const char* description;
  } cases[] = {
      {bus->SetString(kAttrTriggerBusNumber, W("1").c_str()), kInvalidArg,
       "IzvsObject::SetString: attribute 0x58C00008 is u32, not string"},
      {bus->GetU32(kAttrTriggerBusSlotList, &u), kInvalidArg,
       "IzvsObject::GetU32: attribute 0xB8C0000A is string, not u32"},
      {bus->IsType(2, kClassTriggerBus, nullptr), static_cast<HRESULT>(0x80004003),
       "IzvsObject::IsType: null out place"},
      {bus->GetReferenceArrayAsEnum(1, kAttrChildren, items.put()), kInvalidArg,
       "IzvsObject::GetReferenceArrayAsEnum: flags are not 0"},
      {bus->AddToReferenceArray(kAttrChildren, nullptr), static_cast<HRESULT>(0x80004003),
       "IzvsObject::AddToReferenceArray: null object"},
      {cls->GetMetaAttribute(kAttrChassisModel, meta.put()), kInvalidArg,
       "IzvsClass::GetMetaAttribute: class TriggerBus has no attribute 0xB8C00017"},
      {config()->CreateObjectQuery(nowhere, query.put()), kInvalidArg,
       "IzvsConfiguration::CreateObjectQuery: unknown class "
       "{0000DEAD-0000-0000-0000-000000000000}"},
      {host.storage()->CreateInstance(nowhere, object.put()), kInvalidArg,
       "IzvsStorage::CreateInstance: unknown class {0000DEAD-0000-0000-0000-000000000000}"},
      {config()->GetObject(nowhere, object.put()), static_cast<HRESULT>(0x80004005),
       "IzvsConfiguration::GetObject: no object {0000DEAD-0000-0000-0000-000000000000}"},
      {config()->RemoveObject(nowhere), static_cast<HRESULT>(0x80004005),
       "IzvsConfiguration::RemoveObject: no object {0000DEAD-0000-0000-0000-000000000000}"},
      {config()->EnumObjects(nullptr, items.put()), static_cast<HRESULT>(0x80004003),
       "IzvsConfiguration::EnumObjects: null argument"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.description;
  }
  // Error information is per thread and the last failure wins: repeat some of the calls and read
  // it right after each.
  EXPECT_EQ(bus->SetString(kAttrTriggerBusNumber, W("1").c_str()), kInvalidArg);
  // The indexes into cases are positions in the list above: 0 is SetString, 5 GetMetaAttribute, 8
  // GetObject and 7 the storage's CreateInstance. A row inserted before them shifts these numbers.
  EXPECT_EQ(TakeErrorInfo().first, cases[0].description);
  EXPECT_EQ(cls->GetMetaAttribute(kAttrChassisModel, meta.put()), kInvalidArg);
  EXPECT_EQ(TakeErrorInfo().first, cases[5].description);
  EXPECT_EQ(config()->GetObject(nowhere, object.put()), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(TakeErrorInfo().first, cases[8].description);
  EXPECT_EQ(host.storage()->CreateInstance(nowhere, object.put()), kInvalidArg);
  EXPECT_EQ(TakeErrorInfo().first, cases[7].description);
  // Four failed calls were given this pointer's out place, and none of them left an object in it.
  EXPECT_EQ(object.get(), nullptr);
}

// The answer follows the S_OK and S_FALSE convention: 0 is yes and 1 is no. It comes through the
// out place, while the call itself returns 0 in both cases.
TEST_F(HostTest, IsTypeAnswersZeroForTheClassAndItsBases) {
  auto sys = Create(kClassSystemSlot);
  struct Case {
    GUID cls;
    int32_t answer;
  } cases[] = {
      {kClassSystemSlot, 0}, {kClassSlot, 0}, {kClassPeripheralSlot, 1}, {kClassChassis, 1}};
  for (const Case& c : cases) {
    // 5 is neither answer, so a call that returned 0 without writing would be noticed.
    int32_t answer = 5;
    EXPECT_EQ(sys->IsType(1, c.cls, &answer), 0);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(HostTest, MetaAttributesCarryTheHostTypeCodes) {
  auto chassis = Create(kClassChassis);
  tComPtr<IzvsClass> cls;
  ASSERT_EQ(chassis->GetClass(cls.put()), 0);
  // Pins the numeric codes that a client sees: the chassis number, a u32, is 2, the model, a
  // string, is 4, and the slot list, a reference array, is 12. Renumbering the host's types would
  // break clients that compare these values.
  struct Case {
    uint32_t attr;
    uint32_t type;
  } cases[] = {{kAttrChassisEntrySlot, 1},
               {kAttrChassisNumber, 2},
               {kAttrChassisModel, 4},
               {kAttrChassisSlots, 12},
               {kAttrComponentId, 16}};
  for (const Case& c : cases) {
    // Declared inside the loop so that each attribute starts with an empty pointer and releases
    // its description at the end of the round.
    tComPtr<IzvsMetaAttribute> meta;
    ASSERT_EQ(cls->GetMetaAttribute(c.attr, meta.put()), 0);
    uint32_t type = 0;
    EXPECT_EQ(meta->GetType(&type), 0);
    EXPECT_EQ(type, c.type) << std::hex << c.attr;
  }
}

TEST_F(HostTest, ReferenceArraysFollowTheCountThenBufferProtocol) {
  auto chassis = Create(kClassChassis);
  auto a = Create(kClassSlot), b = Create(kClassSlot), c = Create(kClassSlot);
  // The first slot is listed twice on purpose: the array keeps duplicates and order. After the add
  // below it holds a, b, a, c, hence the count of 4.
  IzvsObject* list[] = {a.get(), b.get(), a.get()};
  ASSERT_EQ(chassis->SetReferenceArray(kAttrChassisSlots, 3, list), 0);
  ASSERT_EQ(chassis->AddToReferenceArray(kAttrChassisSlots, c.get()), 0);
  uint32_t count = 0;
  ASSERT_EQ(chassis->GetReferenceArray(kAttrChassisSlots, 0, nullptr, &count), 0);
  EXPECT_EQ(count, 4u);
  IzvsObject* got[2] = {};
  // With a buffer, the count is the number of entries handed out, not the total: capacity 2
  // against 4 entries gives 2 and still succeeds.
  ASSERT_EQ(chassis->GetReferenceArray(kAttrChassisSlots, 2, got, &count), 0);
  EXPECT_EQ(count, 2u);
  // The same object is the same pointer, handed out with a reference.
  EXPECT_EQ(got[0], a.get());
  EXPECT_EQ(got[1], b.get());
  // Each entry came with a reference of its own and got holds raw pointers, so both must be
  // released by hand or the objects would leak.
  got[0]->Release();
  got[1]->Release();
  // Removing takes the first entry of that object only.
  ASSERT_EQ(chassis->RemoveFromReferenceArray(kAttrChassisSlots, a.get()), 0);
  // Reads the stored value directly from the database, past the interfaces, to see the exact
  // order. From a, b, a, c the first a is gone and the second stays, which leaves b, a, c.
  Value v;
  host.database().Get(Id(chassis.get()), kAttrChassisSlots, &v);
  EXPECT_EQ(v, Value::ReferenceArray({Id(b.get()), Id(a.get()), Id(c.get())}));
  auto other = Create(kClassSlot);
  // Removing an object that is not in the array answers 1 (S_FALSE): nothing was removed, but it
  // is not a failure code.
  EXPECT_EQ(chassis->RemoveFromReferenceArray(kAttrChassisSlots, other.get()), 1);
}

TEST_F(HostTest, EnumeratorsWalkASnapshot) {
  auto chassis = Create(kClassChassis);
  auto a = Create(kClassSlot), b = Create(kClassSlot);
  chassis->AddToReferenceArray(kAttrChassisSlots, a.get());
  chassis->AddToReferenceArray(kAttrChassisSlots, b.get());
  tComPtr<IzvsEnumID> items;
  ASSERT_EQ(chassis->GetReferenceArrayAsEnum(0, kAttrChassisSlots, items.put()), 0);
  // The removal comes after the enumerator was made and before it is read. Both identifiers must
  // still appear, in their old order, because the enumerator does not follow later changes.
  chassis->RemoveFromReferenceArray(kAttrChassisSlots, a.get());
  std::vector<GUID> ids = Enumerate(items.get());
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(SameGuid(ids[0], Id(a.get())));
  EXPECT_TRUE(SameGuid(ids[1], Id(b.get())));
}

TEST_F(HostTest, RemoveObjectLeavesReferencesToItInPlace) {
  auto chassis = Create(kClassChassis);
  auto slot = Create(kClassSlot);
  GUID slotId = Id(slot.get());
  chassis->AddToReferenceArray(kAttrChassisSlots, slot.get());
  // Removal goes by identifier and succeeds although the test still holds an interface to the
  // slot; that pointer is used again at the end.
  ASSERT_EQ(config()->RemoveObject(slotId), 0);
  tComPtr<IzvsObject> gone;
  EXPECT_EQ(config()->GetObject(slotId, gone.put()), static_cast<HRESULT>(0x80004005));
  // The identifier stays in the array; reading the objects fails with a description.
  tComPtr<IzvsEnumID> items;
  // An enumerator hands out identifiers and needs no live object, so it still works here.
  // GetReferenceArray below has to produce the object itself and therefore fails.
  ASSERT_EQ(chassis->GetReferenceArrayAsEnum(0, kAttrChassisSlots, items.put()), 0);
  std::vector<GUID> ids = Enumerate(items.get());
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(SameGuid(ids[0], slotId));
  IzvsObject* got[1] = {};
  // Starts at 9 to show that a failing read sets the count to 0, so a caller who looks only at the
  // count finds no entries to release.
  uint32_t count = 9;
  EXPECT_EQ(chassis->GetReferenceArray(kAttrChassisSlots, 1, got, &count),
            static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(count, 0u);
  // The slot is the second object created in this host, and the text names it by the identifier
  // starting 00000002. Creating another object earlier in this test could change the expected
  // text.
  EXPECT_EQ(TakeErrorInfo().first,
            "IzvsObject::GetReferenceArray: entry 0 of 0xEEC0001C refers to object "
            "{00000002-0000-0000-7A76-73686F737400}, which was removed");
  // A held interface of the removed object fails too.
  uint32_t u;
  // The pointer itself stays valid to call; the call fails because the object behind it is no
  // longer in the database.
  EXPECT_EQ(slot->GetU32(kAttrSlotNumber, &u), static_cast<HRESULT>(0x80004005));
}

TEST_F(HostTest, QueriesThroughTheInterfaces) {
  auto a = Create(kClassBridge), b = Create(kClassBridge);
  // One key ends with the other, so a search by suffix or substring would find both bridges. Only
  // an exact comparison finds b alone.
  a->SetString(kAttrBridgeSlotPathKey, W("0F,1E,null").c_str());
  b->SetString(kAttrBridgeSlotPathKey, W("1E,null").c_str());
  b->SetI32(kAttrMark0E, 0);
  tComPtr<IzvsQuery> q;
  ASSERT_EQ(config()->CreateObjectQuery(kClassBridge, q.put()), 0);
  ASSERT_EQ(q->AddStringTerm(kAttrBridgeSlotPathKey, W("1E,null").c_str()), 0);
  ASSERT_EQ(q->AddI32Term(kAttrMark0E, 0), 0);
  // A term whose type does not fit the attribute is refused when it is added, not when the query
  // runs. The two terms added before it still work, as the single match below shows.
  EXPECT_EQ(q->AddI32Term(kAttrBridgeSlotPathKey, 0), kInvalidArg);
  tComPtr<IzvsEnumID> items;
  // The configuration made the query and the storage runs it, so a query is not tied to the
  // interface that created it.
  ASSERT_EQ(host.storage()->EnumObjects(q.get(), items.put()), 0);
  std::vector<GUID> ids = Enumerate(items.get());
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(SameGuid(ids[0], Id(b.get())));
}

// Calls are counted by interface and method name. CreateInstance exists on both interfaces, so one
// call through the storage and two through the configuration must give 1 and 2, not 3 under a
// shared name.
TEST_F(HostTest, StorageAndConfigurationAreCountedUnderTheirOwnNames) {
  tComPtr<IzvsStorage> storage;
  ASSERT_EQ(config()->GetStorage(storage.put()), 0);
  EXPECT_EQ(storage.get(), host.storage());
  tComPtr<IzvsObject> o;
  storage->CreateInstance(kClassSlot, o.put());
  config()->CreateInstance(kClassSlot, o.put());
  config()->CreateInstance(kClassSlot, o.put());
  tComPtr<IzvsStorage> fromObject;
  // The object leads back to the same storage pointer, and this call counts under IzvsObject,
  // apart from the GetStorage call made on the configuration.
  ASSERT_EQ(o->GetStorage(fromObject.put()), 0);
  EXPECT_EQ(fromObject.get(), host.storage());
  EXPECT_EQ(host.faults().Calls("IzvsStorage::CreateInstance"), 1u);
  EXPECT_EQ(host.faults().Calls("IzvsConfiguration::CreateInstance"), 2u);
  EXPECT_EQ(host.faults().Calls("IzvsConfiguration::GetStorage"), 1u);
  EXPECT_EQ(host.faults().Calls("IzvsObject::GetStorage"), 1u);
  tComPtr<IzvsConfiguration> notConfig;
  // 0x80004002 is E_NOINTERFACE: the storage does not answer for the configuration, so a client
  // has to keep the configuration pointer it was given.
  EXPECT_EQ(
      storage->QueryInterface(kIidIzvsConfiguration, reinterpret_cast<void**>(notConfig.put())),
      static_cast<HRESULT>(0x80004002));
}

TEST_F(HostTest, FaultInjectorFailsTheChosenCallOnly) {
  auto slot = Create(kClassSlot);
  // Calls are numbered from 1, so of the three SetU32 calls below only the second fails, with the
  // given code and text. It counts as a call all the same, which makes the total 3.
  host.faults().FailCall("IzvsObject::SetU32", 2,
                         Fault{static_cast<HRESULT>(0x80041234), "disk full"});
  EXPECT_EQ(slot->SetU32(kAttrSlotNumber, 1), 0);
  EXPECT_EQ(slot->SetU32(kAttrSlotNumber, 2), static_cast<HRESULT>(0x80041234));
  EXPECT_EQ(TakeErrorInfo(), std::make_pair(std::string("disk full"), std::string("zvshost")));
  EXPECT_EQ(slot->SetU32(kAttrSlotNumber, 3), 0);
  EXPECT_EQ(host.faults().Calls("IzvsObject::SetU32"), 3u);
  Value v;
  host.database().Get(Id(slot.get()), kAttrSlotNumber, &v);
  EXPECT_EQ(v.u32, 3u);  // the failed call changed nothing; the others did

  // The creation, SetU32 and GetID calls made so far have been counted. Without this reset the
  // comparison of the whole map at the end would find their entries beside GetU32.
  host.faults().ResetCounters();
  host.faults().Clear();
  host.faults().FailFrom("IzvsObject::GetU32", 2,
                         Fault{static_cast<HRESULT>(0x80004005), "", false});
  uint32_t u;
  EXPECT_EQ(slot->GetU32(kAttrSlotNumber, &u), 0);
  EXPECT_EQ(slot->GetU32(kAttrSlotNumber, &u), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(TakeErrorInfo().first, "<none>");
  EXPECT_EQ(slot->GetU32(kAttrSlotNumber, &u), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(host.faults().counters(), (std::map<std::string, uint32_t>{{"IzvsObject::GetU32", 3}}));
}

TEST_F(HostTest, InterfacesOutliveTheHostAndAreCountedWhileAlive) {
  tComPtr<IzvsObject> kept;
  uint32_t live = 0;
  {
    Host local;
    live = local.LiveInterfaces();
    // A new host already counts two live interfaces. The chassis and the query made below bring
    // the count to 4.
    EXPECT_EQ(live, 2u);  // configuration and storage
    ASSERT_EQ(local.configuration()->CreateInstance(kClassChassis, kept.put()), 0);
    // Declared after the host, the query is released before the host is destroyed. The chassis
    // pointer is declared outside the block and is the one that outlives it.
    tComPtr<IzvsQuery> q;
    local.configuration()->CreateObjectQuery(kClassChassis, q.put());
    EXPECT_EQ(local.LiveInterfaces(), 4u);
  }
  // The host object is gone here, yet the held chassis can still be written and can still give its
  // storage, so a client may release its pointers late.
  EXPECT_EQ(kept->SetU32(kAttrChassisNumber, 4), 0);
  tComPtr<IzvsStorage> storage;
  EXPECT_EQ(kept->GetStorage(storage.put()), 0);
}

TEST(Events, AnswerKindValueAndPayloadUpToTheCapacity) {
  GUID id{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::vector<uint8_t> payload = zvshost::CommandPayload("PXI Provider", id, "Refresh Bridge");
  // The 80 bytes are a 32-byte field for the source name, 16 bytes of identifier at 32 and a
  // 32-byte field for the command at 48. Both texts end with a zero, which lets them be read as C
  // strings.
  ASSERT_EQ(payload.size(), 80u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data())), "PXI Provider");
  EXPECT_EQ(std::memcmp(payload.data() + 32, &id, 16), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 48)), "Refresh Bridge");
  tComPtr<IzvsEvent> e = zvshost::MakeEvent(1, 7, payload);
  int32_t kind = 0, value = 0;
  EXPECT_EQ(e->GetKind(&kind), 0);
  EXPECT_EQ(e->GetValue(&value), 0);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(value, 7);
  uint8_t buffer[112] = {};
  uint32_t written = 0;
  // A capacity below the payload size cuts the payload and still succeeds: 40 of 80 bytes. With
  // room for 112, only the 80 that exist are written.
  EXPECT_EQ(e->GetPayload(40, buffer, &written), 0);
  EXPECT_EQ(written, 40u);
  EXPECT_EQ(e->GetPayload(112, buffer, &written), 0);
  EXPECT_EQ(written, 80u);

  std::vector<uint8_t> ts =
      zvshost::TimestampPayload("PXI Provider 4.0", "RmUpdateTimestamp", 5, 6);
  ASSERT_EQ(ts.size(), 112u);
  uint64_t a = 0, b = 0;
  // The two numbers sit at byte offsets 80 and 88. They are copied out because a byte buffer need
  // not be aligned for a 64-bit read.
  std::memcpy(&a, ts.data() + 80, 8);
  std::memcpy(&b, ts.data() + 88, 8);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 6u);

  // A description can also carry a result code for a getter, which lets a test see how a client
  // copes with an event that fails to answer.
  zvshost::EventDescription wanted;
  wanted.kindResult = static_cast<HRESULT>(0x80004005);
  EXPECT_EQ(zvshost::MakeEvent(wanted)->GetKind(&kind), static_cast<HRESULT>(0x80004005));
}

TEST_F(HostTest, ChangeRecordsHoldTheirObjectsAndIdentifiers) {
  zvshost::ChangeList changes;
  auto chassis = Create(kClassChassis);
  changes.Add(chassis.get(), {kAttrChassisNumber, kAttrChassisModel});
  // An empty identifier list is allowed and still makes a record, with count 0. A second record
  // for the same object is added beside the first, not merged into it.
  changes.Add(chassis.get(), {});
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes.records()[0].object, chassis.get());
  ASSERT_EQ(changes.records()[0].count, 2u);
  EXPECT_EQ(changes.records()[0].ids[1], kAttrChassisModel);
  EXPECT_EQ(changes.records()[1].count, 0u);
}

TEST(ComponentInfo, ParsesLinesEndedByCrLf) {
  zvshost::ComponentInfo info;
  // The text is a component identifier, the number of binding classes and then that many class
  // identifiers, each line ended by CR LF. Letter case is kept as given.
  ASSERT_TRUE(zvshost::ParseComponentInfo(
      "4E196DBB-339b-4057-8fcb-cbc6da74997d\r\n1\r\n70FF49DB-58AD-4728-BF1A-D4ABD5C7F8A8\r\n",
      &info));
  EXPECT_EQ(info.componentId, "4E196DBB-339b-4057-8fcb-cbc6da74997d");
  EXPECT_EQ(info.bindingClasses, std::vector<std::string>{"70FF49DB-58AD-4728-BF1A-D4ABD5C7F8A8"});
  // In turn: no text at all, a count line without its ending, a count of 2 followed by only one
  // class, and lines ended by LF alone.
  for (const char* bad :
       {"", "4E196DBB-339b-4057-8fcb-cbc6da74997d\r\n0",
        "4E196DBB-339b-4057-8fcb-cbc6da74997d\r\n2\r\n70FF49DB-58AD-4728-BF1A-D4ABD5C7F8A8\r\n",
        "4E196DBB-339b-4057-8fcb-cbc6da74997d\n0\n"}) {
    EXPECT_FALSE(zvshost::ParseComponentInfo(bad, &info)) << bad;
  }
}

TEST(Loader, AFileThatIsNoModuleIsRefused) {
  zvshost::ModuleLoader loader;
  EXPECT_FALSE(loader.Open(zvshost::PathBesideExecutable("no-such-module.zve")));
  // A failed Open leaves the loader closed, and error() names the system call that failed, so a
  // caller can report the cause.
  EXPECT_FALSE(loader.isOpen());
  EXPECT_NE(loader.error().find("LoadLibraryA failed"), std::string::npos) << loader.error();
}

}  // namespace
