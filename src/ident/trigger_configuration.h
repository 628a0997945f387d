#pragma once
// Trigger routing and line reservations as the host's trigger objects carry them, turned into
// the routing sources and reservations of the identification database. This part works on the
// attribute values alone; reading them from the host's chassis, trigger bus and trigger bridge
// objects is the caller's.
//
// A routing chassis has two trigger bridges, bridge 0 between buses 1 and 2 and bridge 1
// between buses 2 and 3. Each drives line i from its second bus onto its first
// (attribute 0x58C0000C + i) or from its first onto its second (0x58C00014 + i) when bit 0x10
// of that value is set.
#include <array>
#include <cstdint>
#include <vector>

#include "ident/identification_db.h"

// Follow-up flags of a change notification.
constexpr uint32_t kIdentReinitialize = 0x1;    // rebuild pxiident.ini and re-initialize
constexpr uint32_t kIdentReloadTriggers = 0x2;  // rebuild pxiident.ini and reload triggers

constexpr uint32_t kTriggerDriveBit = 0x10;
constexpr uint32_t kChassisNumberNone = 0xFFFFFFFF;

// The direction values of one trigger bridge, per line.
struct sTriggerBridgeLines {
  std::array<uint32_t, kTriggerLineCount> towardFirstBus{};   // 0x58C0000C + i
  std::array<uint32_t, kTriggerLineCount> towardSecondBus{};  // 0x58C00014 + i
};

// One trigger bus: its number (0x58C00008) and its reservation array (0xE2C04009), where 1 is
// static and every other value, or an entry past the array's end, is dynamic.
struct sTriggerBusReservations {
  uint32_t bus = 0;
  std::vector<uint32_t> reservations;
};

// The trigger objects of one chassis, in the order of its reference arrays.
struct sChassisTriggers {
  std::vector<sTriggerBridgeLines> bridges;    // 0xEEC0001A
  std::vector<sTriggerBusReservations> buses;  // 0xEEC00008
};

// The bus a line is driven on, from the direction values of bridge 0 (toward its first bus,
// toward its second) and bridge 1 (likewise): 3, 2 or 1 for the three consistent patterns,
// 0 for every other combination.
uint32_t DeriveRoutingSource(uint32_t bridge0First, uint32_t bridge0Second, uint32_t bridge1First,
                             uint32_t bridge1Second);

// The routing source of each line. A chassis with fewer than two trigger bridges routes
// nothing: every source is 0. Bridges past the second are not looked at.
std::array<uint32_t, kTriggerLineCount> DeriveRoutingSources(
    const std::vector<sTriggerBridgeLines>& bridges);

// Writes the routing sources and reservations of chassis `chassis` into the database: first
// SetLineRoutingSource for every line (on a chassis without routing support it changes
// nothing), then SetLineReservation for every line of every bus: "routed" where the line is
// routed from another bus, else static or dynamic from the reservation array. The database's
// results are not looked at: they cannot make the rebuild fail.
void DeriveLineSettings(const sChassisTriggers& triggers, uint32_t chassis, tIdentificationDb& db);

// Whether a user may give a chassis the number `number`: kChassisNumberNone only while the
// chassis has no model; otherwise 1 to 255 and no other chassis of the system holding it.
bool IsAcceptedChassisNumber(uint32_t number, bool modelEmpty,
                             const std::vector<uint32_t>& otherChassisNumbers);
