#pragma once
// The checks of a command's arguments, made before the command touches the system root: strict
// numbers, trigger lines, argument counts, the provider commands the expert knows.
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

namespace pxiconf {

// A number as the user typed it: decimal digits, or 0x and hexadecimal digits; no sign, blank
// or other character, and within [min, max]. Throws Failure (kExitUsage) naming `what` ("the
// trigger bus") and how to write it.
uint64_t ParseNumber(const std::string& text, const std::string& what, uint64_t min, uint64_t max);
inline uint32_t ParseU32(const std::string& text, const std::string& what, uint32_t min = 0,
                         uint32_t max = UINT32_MAX) {
  return static_cast<uint32_t>(ParseNumber(text, what, min, max));
}

// CHASSIS as the commands look it up: a number (strict, as ParseNumber reads it) in decimal,
// or @KEY or an identifier as given.
std::string ChassisArgument(const std::string& text);

// A trigger line: 0 to 7, or PXI_Trig0 to PXI_Trig7 (any case).
uint32_t ParseTriggerLine(const std::string& text);

// Throws Failure (kExitUsage) with the usage line when the command has fewer than `min` or more
// than `max` arguments.
void ExpectArgs(const sInvocation& in, size_t min, size_t max, const std::string& usage);

// The system root of a command that writes into it: ResolveRoot, and a root whose folder or
// host database cannot be written is refused before any work (kExitRoot).
std::string WritableRoot(const std::string& given);

// The provider commands that the expert acts on, as providers send them.
struct sProviderCommand {
  const char* provider;
  const char* command;
};
const std::vector<sProviderCommand>& KnownProviderCommands();

}  // namespace pxiconf
