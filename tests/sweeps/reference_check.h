#pragma once
// The consistency that every fault must leave in the host's database: no reference (a single
// reference or an entry of a reference array) names an object that no longer exists. The host
// removes objects only, never the references to them, so a module that removes an object before
// unlinking it, or unlinks it only in part, leaves exactly such references behind.
#include <string>
#include <vector>

#include "zvshost/database.h"

namespace kopxie_sweep {

// One line per reference to a missing object:
//   "{holder} Chassis 0xEEC00008[1] -> {missing}"
// A single reference holding the null identifier names nothing and is not reported.
std::vector<std::string> DanglingReferences(const zvshost::Database& db);

}  // namespace kopxie_sweep
