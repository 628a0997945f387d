#pragma once
// The journal: every call a stand-in receives is appended as one line to kJournalPath, so that a
// test can assert what the module asked, in which order and with what. Line form:
//   Function(argument, argument, ...) -> result out=value ...
// Inputs of in/out arguments are written "name=value" among the arguments, texts in double
// quotes as they are. Nothing is recorded when the journal's folder does not exist.
#include <cstdint>
#include <string>

namespace kopxistack {

void Record(const std::string& line);

std::string Quote(const char* text);  // "text", or null for a null pointer
std::string Dec(int64_t value);
std::string Hex(uint64_t value);  // 0x... in upper case

}  // namespace kopxistack
