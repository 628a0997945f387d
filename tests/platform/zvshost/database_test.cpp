// The object database on its own: schema, typed values, queries, removal, dump.
#include <gtest/gtest.h>

#include "host/host_schema.h"
#include "zvshost/database.h"

using zvshost::AttrType;
using zvshost::Database;
using zvshost::Object;
using zvshost::Schema;
using zvshost::Status;
using zvshost::Term;
using zvshost::Value;

namespace {

// Checks the object database without a host around it. The standard schema says which attributes a
// class has and of which type; the database creates or takes in objects of those classes and
// checks each read, write and query term against the schema. Failures come back as a status with a
// result code and a text, and both are compared. Each database test starts with an empty database,
// so identifiers and the order of objects are predictable.
TEST(Schema, StandardClassesHaveCommonAndOwnAttributesTypedByHighByte) {
  Schema s = Schema::Standard();
  struct Case {
    GUID cls;
    uint32_t attr;
    AttrType type;
  } cases[] = {
      {kClassPxiSystem, kAttrSystemChassisList, AttrType::kReferenceArray},
      {kClassPxiSystem, kAttrSystemReference15, AttrType::kReference},
      {kClassChassis, kAttrChassisEntrySlot, AttrType::kI32},
      {kClassChassis, kAttrChassisNumber, AttrType::kU32},
      {kClassChassis, kAttrChassisText15, AttrType::kString},
      {kClassTriggerBus, kAttrTriggerBusReservations, AttrType::kU32Array},
      {kClassTriggerBridge, 0x58C0001B, AttrType::kU32},
      {kClassSystemSlot, kAttrSlotModuleModel, AttrType::kString},  // inherited
      {kClassSystemSlot, kAttrControllerModuleStyle, AttrType::kU32},
      {kClassPeripheralSlot, kAttrPeripheralModuleLinkWidthNegotiated, AttrType::kU32},
      {kClassBridge, kAttrBridgeFlags, AttrType::kU32},
      {kClassBinding70FF49DB, kAttrComponentId, AttrType::kGuid},
      {kClassBridge, kAttrChildren, AttrType::kReferenceArray},
      {kClassSlot, kAttrParents, AttrType::kReferenceArray},
      {kClassTriggerBus, kAttrMark0E, AttrType::kI32},
  };
  for (const Case& c : cases) {
    const zvshost::ClassInfo* info = s.Find(c.cls);
    // An assertion, as info is dereferenced next.
    ASSERT_NE(info, nullptr);
    auto it = info->attributes.find(c.attr);
    ASSERT_NE(it, info->attributes.end()) << info->name << " " << std::hex << c.attr;
    EXPECT_EQ(it->second, c.type) << info->name << " " << std::hex << c.attr;
  }
  // The trigger bridge has its nineteen, no more.
  EXPECT_EQ(s.Find(kClassTriggerBridge)->attributes.count(0x58C0001C), 0u);
  EXPECT_EQ(s.Find(kClassPeripheralSlot)->attributes.count(0x58C00014), 0u);
  EXPECT_EQ(s.Find(kClassSlot)->attributes.count(kAttrSystemSlotLinkWidth1), 0u);
  // The map holds a class's own and the common attributes together, 19 + 6 = 25, so a new common
  // attribute changes this count too.
  EXPECT_EQ(s.Find(kClassTriggerBridge)->attributes.size(), 19u + 6u);
}

// The relation includes the class itself and runs one way, from the derived class to its base.
TEST(Schema, SlotClassesDeriveFromTheSlotClass) {
  Schema s = Schema::Standard();
  EXPECT_TRUE(s.DerivesFrom(kClassSystemSlot, kClassSlot));
  EXPECT_TRUE(s.DerivesFrom(kClassPeripheralSlot, kClassSlot));
  EXPECT_TRUE(s.DerivesFrom(kClassSlot, kClassSlot));
  EXPECT_FALSE(s.DerivesFrom(kClassSlot, kClassSystemSlot));
  EXPECT_FALSE(s.DerivesFrom(kClassChassis, kClassSlot));
}

class DatabaseTest : public ::testing::Test {
 protected:
  Database db;
  // Create returns null for a class the schema doesn't know, and the result is dereferenced here,
  // so pass only classes of the standard schema.
  GUID Make(const GUID& cls) { return db.Create(cls)->id; }
};

// Reading an attribute that was never set succeeds and gives the empty value of its type: 0, an
// empty string or an empty list. A caller can't tell this from a value set to the same.
TEST_F(DatabaseTest, UnsetAttributesReadTheirTypesDefault) {
  GUID c = Make(kClassChassis);
  Value v;
  ASSERT_TRUE(db.Get(c, kAttrChassisNumber, &v).ok());
  EXPECT_EQ(v, Value::U32(0));
  ASSERT_TRUE(db.Get(c, kAttrChassisModel, &v).ok());
  EXPECT_EQ(v, Value::String(u""));
  ASSERT_TRUE(db.Get(c, kAttrChassisSlots, &v).ok());
  EXPECT_EQ(v, Value::ReferenceArray({}));
}

TEST_F(DatabaseTest, AnAttributeTheClassDoesNotHaveFails) {
  GUID bus = Make(kClassTriggerBus);
  Value v;
  // A missing attribute and a value of the wrong type share one result code; only the text tells
  // them apart.
  Status s = db.Get(bus, kAttrChassisNumber, &v);
  EXPECT_EQ(s.result, static_cast<HRESULT>(0x80070057));
  EXPECT_EQ(s.what, "class TriggerBus has no attribute 0x58C0000A");
  s = db.Set(bus, kAttrTriggerBusNumber, Value::String(u"x"));
  EXPECT_EQ(s.result, static_cast<HRESULT>(0x80070057));
  EXPECT_EQ(s.what, "attribute 0x58C00008 is u32, not string");
}

// The first group counts up from 1 with each object created and the rest is fixed, so the same
// steps give the same identifiers in every run.
TEST_F(DatabaseTest, IdentifiersAreSerialAndStable) {
  EXPECT_EQ(zvshost::GuidText(Make(kClassSlot)), "{00000001-0000-0000-7A76-73686F737400}");
  EXPECT_EQ(zvshost::GuidText(Make(kClassSlot)), "{00000002-0000-0000-7A76-73686F737400}");
  EXPECT_EQ(db.Create(GUID{}), nullptr);  // unknown class
}

// Removal doesn't touch other objects: the chassis still lists the slot that is gone. Code that
// follows a reference must therefore expect Find to return null.
TEST_F(DatabaseTest, RemoveDeletesOnlyTheObject) {
  GUID chassis = Make(kClassChassis);
  GUID slot = Make(kClassSlot);
  ASSERT_TRUE(db.Set(chassis, kAttrChassisSlots, Value::ReferenceArray({slot})).ok());
  EXPECT_TRUE(db.Remove(slot));
  EXPECT_FALSE(db.Remove(slot));
  EXPECT_EQ(db.Find(slot), nullptr);
  Value v;
  ASSERT_TRUE(db.Get(chassis, kAttrChassisSlots, &v).ok());
  EXPECT_EQ(v, Value::ReferenceArray({slot}));
}

TEST_F(DatabaseTest, QueriesMatchTheOwnClassAndEveryTerm) {
  // After the calls below, a has only the mark, b has mark and model, and c has only the model.
  // Mark and model together thus leave b alone: a fails the second term and c the first.
  GUID a = Make(kClassPxiSystem), b = Make(kClassPxiSystem), c = Make(kClassPxiSystem);
  db.Set(a, kAttrMark0E, Value::I32(1));
  db.Set(b, kAttrMark0E, Value::I32(1));
  db.Set(b, kAttrSystemControllerModel, Value::String(u"Model A"));
  db.Set(c, kAttrSystemControllerModel, Value::String(u"Model A"));
  // Its class derives from the slot class, yet the last case, a query for slots, must not return
  // it.
  Make(kClassSystemSlot);
  struct Case {
    GUID cls;
    std::vector<Term> terms;
    std::vector<GUID> expected;
  };
  // The flag in second place selects what is compared: false takes the number after it, true takes
  // the text at the end.
  Term mark{kAttrMark0E, false, 1, u""};
  Term zero{kAttrMark0E, false, 0, u""};
  Term model{kAttrSystemControllerModel, true, 0, u"Model A"};
  Term lower{kAttrSystemControllerModel, true, 0, u"model a"};
  std::vector<Case> cases = {
      {kClassPxiSystem, {}, {a, b, c}},
      {kClassPxiSystem, {mark}, {a, b}},
      {kClassPxiSystem, {zero}, {c}},  // unset reads 0
      {kClassPxiSystem, {mark, model}, {b}},
      {kClassPxiSystem, {lower}, {}},  // case-sensitive
      {kClassSlot, {}, {}},            // own class only
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<GUID> ids;
    ASSERT_TRUE(db.Query(cases[i].cls, cases[i].terms, &ids).ok()) << i;
    // Asserted before the loop indexes both lists. Matches are then compared position by position,
    // so the order of creation is part of what is checked.
    ASSERT_EQ(ids.size(), cases[i].expected.size()) << i;
    for (size_t k = 0; k < ids.size(); ++k)
      EXPECT_TRUE(SameGuid(ids[k], cases[i].expected[k])) << i;
  }
  std::vector<GUID> ids;
  // The attribute is a string but the term asks for a number. That is an error, not a query
  // without matches.
  Status bad = db.Query(kClassPxiSystem, {Term{kAttrSystemControllerModel, false, 1, u""}}, &ids);
  EXPECT_EQ(bad.what, "class PxiSystem has no integer attribute 0xB8C00013");
}

TEST_F(DatabaseTest, InsertKeepsIdentifiersAndChecksValues) {
  Object o;
  ASSERT_TRUE(zvshost::ParseGuid("{12345678-9abc-def0-1234-56789ABCDEF0}", &o.id));
  o.classId = kClassTriggerBus;
  o.attributes[kAttrTriggerBusNumber] = Value::U32(2);
  ASSERT_TRUE(db.Insert(o).ok());
  EXPECT_FALSE(db.Insert(o).ok());  // exists
  Object bad = o;
  // A new identifier, so that the insert is refused for the i32 value and not as a duplicate.
  bad.id.Data1 = 1;
  bad.attributes[kAttrTriggerBusNumber] = Value::I32(2);
  EXPECT_EQ(db.Insert(bad).what, "class TriggerBus has no i32 attribute 0x58C00008");
  // Neither refused insert left anything behind.
  EXPECT_EQ(db.Objects().size(), 1u);
}

TEST_F(DatabaseTest, DumpIsStableText) {
  GUID chassis = Make(kClassChassis);
  GUID slot = Make(kClassSlot);
  // Covers each kind of escape: quotes and backslashes get a backslash, line breaks become \r and
  // \n, another control character becomes \x01, and the accented letter is written as UTF-8.
  db.Set(chassis, kAttrChassisOrigin, Value::String(u"added \"by\"\\PXIe\r\n\x01\u00e9"));
  db.Set(chassis, kAttrChassisNumber, Value::U32(0xFFFFFFFF));
  db.Set(chassis, kAttrChassisEntrySlot, Value::I32(-1));
  db.Set(chassis, kAttrChassisSlots, Value::ReferenceArray({slot, slot}));
  db.Set(chassis, kAttrComponentId,
         Value::Guid(
             GUID{0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}}));
  // The refused write must leave no line in the dump.
  db.Set(chassis, kAttrSystemReference15, Value::Reference(slot));  // not a chassis attribute
  Make(kClassTriggerBus);
  // Objects are listed in order of creation, so index 2 is the trigger bus made just above.
  db.Set(db.Objects()[2]->id, kAttrTriggerBusReservations, Value::U32Array({1, 0, 0}));
  // Attributes are sorted by number, not by the order they were set: the origin was set first but
  // comes third. Only attributes that were set are printed, so the slot has just its heading.
  EXPECT_EQ(db.Dump(),
            "objects 3\n"
            "object {00000001-0000-0000-7A76-73686F737400} Chassis\n"
            "  0x58C0000A u32 4294967295\n"
            "  0x5AC00019 i32 -1\n"
            "  0xB8C00009 string \"added \\\"by\\\"\\\\PXIe\\r\\n\\x01\xC3\xA9\"\n"
            "  0xE0C10007 guid {4E196DBB-339B-4057-8FCB-CBC6DA74997D}\n"
            "  0xEEC0001C refs [{00000002-0000-0000-7A76-73686F737400} "
            "{00000002-0000-0000-7A76-73686F737400}]\n"
            "object {00000002-0000-0000-7A76-73686F737400} Slot\n"
            "object {00000003-0000-0000-7A76-73686F737400} TriggerBus\n"
            "  0xE2C04009 u32[] [1 0 0]\n");
}

TEST(GuidText, ParsesWithAndWithoutBracesInAnyCase) {
  GUID g;
  ASSERT_TRUE(zvshost::ParseGuid("4e196dbb-339B-4057-8fcb-cbc6da74997d", &g));
  EXPECT_EQ(zvshost::GuidText(g), "{4E196DBB-339B-4057-8FCB-CBC6DA74997D}");
  // Refused are empty text, an opening brace without its closing one, a digit that isn't
  // hexadecimal, and a digit in place of a dash.
  for (const char* bad :
       {"", "{4e196dbb-339B-4057-8fcb-cbc6da74997d", "4e196dbb-339B-4057-8fcb-cbc6da74997g",
        "4e196dbb0339B-4057-8fcb-cbc6da74997d"}) {
    EXPECT_FALSE(zvshost::ParseGuid(bad, &g)) << bad;
  }
}

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
  // Characters of 1, 2, 3 and 4 bytes; the last one needs two UTF-16 units, so 10 bytes become 5
  // units and back.
  std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(zvshost::Utf16FromUtf8(s), u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(zvshost::Utf8FromUtf16(zvshost::Utf16FromUtf8(s)), s);
  // The literal is split because a is a hexadecimal digit and would otherwise join the escape
  // before it. The stray byte and the cut-off sequence each become one U+FFFD, and the letter
  // between them survives.
  EXPECT_EQ(zvshost::Utf16FromUtf8("\xFF"
                                   "a\xC3"),
            u"\uFFFDa\uFFFD");
}

}  // namespace
