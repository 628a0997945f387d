/*
 * Reduces the drive bits of a chassis's two bridges to one source bus per trigger line, then
 * combines that source with each bus's reservation array to decide what the database gets.
 * DeriveLineSettings computes the sources once, writes them, and reuses them for each bus.
 * IsAcceptedChassisNumber stands apart and judges a number against the values passed in. Nothing
 * here keeps state between calls.
 */
#include "ident/trigger_configuration.h"

namespace {

bool Drives(uint32_t value) {
  return (value & kTriggerDriveBit) != 0;
}

}  // namespace

uint32_t DeriveRoutingSource(uint32_t bridge0First, uint32_t bridge0Second, uint32_t bridge1First,
                             uint32_t bridge1Second) {
  const bool a = Drives(bridge0First);
  const bool b = Drives(bridge0Second);
  const bool c = Drives(bridge1First);
  const bool d = Drives(bridge1Second);
  // Values 0x10, 0, 0x10, 0 mean that bridge 0 carries the line from bus 2 to 1 and bridge 1 from
  // bus 3 to 2, so the line starts on bus 3.
  if (a && !b && c && !d) {
    return 3;  // driven on bus 3, down to buses 2 and 1
  }
  if (a && !b && !c && d) {
    return 2;  // driven on bus 2, to bus 1 and to bus 3
  }
  if (!a && b && !c && d) {
    return 1;  // driven on bus 1, up to buses 2 and 3
  }
  return 0;
}

std::array<uint32_t, kTriggerLineCount> DeriveRoutingSources(
    const std::vector<sTriggerBridgeLines>& bridges) {
  std::array<uint32_t, kTriggerLineCount> sources{};
  // Every pattern needs both bridges: one bridge alone cannot say on which bus a line is driven.
  if (bridges.size() < 2) {
    return sources;
  }
  const sTriggerBridgeLines& first = bridges[0];
  const sTriggerBridgeLines& second = bridges[1];
  for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
    sources[line] = DeriveRoutingSource(first.towardFirstBus[line], first.towardSecondBus[line],
                                        second.towardFirstBus[line], second.towardSecondBus[line]);
  }
  return sources;
}

void DeriveLineSettings(const sChassisTriggers& triggers, uint32_t chassis, tIdentificationDb& db) {
  const std::array<uint32_t, kTriggerLineCount> sources = DeriveRoutingSources(triggers.bridges);
  for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
    db.SetLineRoutingSource(chassis, TriggerLineName(line), sources[line]);
  }
  for (const sTriggerBusReservations& bus : triggers.buses) {
    for (uint32_t line = 0; line < kTriggerLineCount; ++line) {
      eLineReservation value = kLineRouted;
      // With source 3, buses 1 and 2 get kLineRouted while bus 3 reads its own array; with source
      // 0 each bus reads its own.
      if (sources[line] == 0 || sources[line] == bus.bus) {
        const bool isStatic = line < bus.reservations.size() && bus.reservations[line] == 1;
        value = isStatic ? kLineStatic : kLineDynamic;
      }
      db.SetLineReservation(chassis, bus.bus, TriggerLineName(line), value);
    }
  }
}

bool IsAcceptedChassisNumber(uint32_t number, bool modelEmpty,
                             const std::vector<uint32_t>& otherChassisNumbers) {
  // Tested before the range, which 0xFFFFFFFF would fail. The list of other chassis is not
  // consulted, so several may be without a number.
  if (number == kChassisNumberNone) {
    return modelEmpty;
  }
  if (number < 1 || number > 255) {
    return false;
  }
  for (uint32_t other : otherChassisNumbers) {
    if (other == number) {
      return false;
    }
  }
  return true;
}
