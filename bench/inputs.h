#pragma once
// The files the benchmarks read and write, generated at run time into a work folder. Nothing
// here is checked in: every input is made by the same deterministic generator on every run.
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// One key to look up: the engine sees a continued value as one key, the peers see its parts as
// keys of their own, so each side gets the name under which it holds the value's first text.
struct Lookup {
  std::string section;
  std::string key;      // as the engine holds it
  std::string peerKey;  // as a reader that does not join continued values holds it
};

struct Input {
  std::string name;  // short name used in benchmark names and the table
  std::string path;  // host path of the generated file
  size_t bytes = 0;
  size_t lines = 0;
  size_t keys = 0;  // key lines in the file
  std::vector<Lookup> lookups;
};

// Lookups ask for every key of the file in a random order (fixed seed), the whole order again
// reshuffled until there are at least this many.
constexpr size_t kLeastLookups = 100000;

// Writes every input file into `folder` (which must exist). The order is the table's.
//   pxisys17    a typical pxisys.ini of 17 chassis
//   sysdesc100k a system description cut at about 100 KB
//   sysdesc10m  a system description of about 10 MB (about 435,000 keys)
//   sysdesc1m   the same shape cut at about 1 MB (for the linearity of loading)
//   longvals    about 1.5 MB of long quoted values written as continued keys
//   ident255    a pxiident.ini for 255 chassis
std::vector<Input> MakeInputs(const std::string& folder);

}  // namespace bench
