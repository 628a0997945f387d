#pragma once
// The host side of trigger routing and reservations: the chassis, trigger bus and trigger bridge
// objects read into the plain records of trigger_configuration.h, and the judgement of a user's
// edit of those objects.
//
// Failed host calls throw CzvsException; an object that does not fit its typed handle throws
// the bare kHrSchemaMismatch (host/host_schema.h).
#include <cstdint>
#include <vector>

#include "host/host_schema.h"
#include "ident/identification_db.h"
#include "ident/trigger_configuration.h"

// The trigger objects of the chassis, in the order of its reference arrays: every trigger bus
// (number and reservation array) and the first two trigger bridges (the only ones that routing
// looks at; a chassis with one bridge gets that one, which routes nothing).
sChassisTriggers ReadChassisTriggers(const tZvsChassis& chassis);

// The numbers of the chassis's trigger buses (0x58C00008), in list order.
std::vector<uint32_t> ReadTriggerBusNumbers(const tZvsChassis& chassis);

// DeriveLineSettings on the chassis's host objects: reads them, then writes the routing sources
// and reservations of chassis `number` into the database. A failed read throws before anything
// is written.
void DeriveLineSettings(const tZvsChassis& chassis, uint32_t number, tIdentificationDb& db);

// Removes every trigger bus (0xEEC00008) and then every trigger bridge (0xEEC0001A) of the
// chassis: each array is read whole first, then each of its objects leaves the array and is
// removed from `configuration` (from the chassis's own storage when that is null).
void DeleteTriggerObjects(const tZvsChassis& chassis, IzvsConfiguration* configuration);

// Judges one changed object of a change notification and accumulates the follow-up it needs in
// `flags` (kIdentReinitialize, kIdentReloadTriggers):
// - a trigger bus whose reservations (0xE2C04009) changed, and any trigger bridge: reload;
// - a chassis, attribute by attribute in the order given: Model or Vendor deletes its trigger
//   buses and bridges (DeleteTriggerObjects) and asks for re-initialization; 0x58C00016 asks for
//   re-initialization; the chassis number asks for re-initialization and must be acceptable
//   (IsAcceptedChassisNumber against every other chassis of the PXI system, which is looked up
//   in `configuration` with FindPxiSystem), else 0x80004005 rejects the edit at once;
// - any other object or attribute: nothing.
// count 0: 0 without a look at the object. A null object or a null list with a non-zero count:
// 0x80004003. A failed host call ends the check with 0 (the edit is accepted), keeping what was
// done so far: flags already set and objects already deleted; an object that does not fit its
// typed handle throws the bare kHrSchemaMismatch, as the host boundary expects. The objects are
// removed from `configuration`, or from the chassis's own storage when it is null (then a
// chassis number other than 0xFFFFFFFF cannot be checked and is rejected).
HRESULT CheckChangedObject(IzvsConfiguration* configuration, IzvsObject* object, uint32_t count,
                           const uint32_t* ids, uint32_t& flags);
