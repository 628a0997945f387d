/*
 * Turns the words of a command line into checked values and refuses bad ones by throwing Failure
 * with an exit code, a message and a hint. Numbers go through one strict parser, which the chassis
 * argument uses as well. Separate checks cover trigger lines, argument counts and whether the
 * system root can be written. A table of provider commands is built from the expert's own list on
 * first use.
 */
#include "args.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "common.h"
#include "expert/provider_commands.h"
#include "root.h"

namespace pxiconf {

std::string sInvocation::Value(const std::string& option, const std::string& fallback) const {
  auto it = options.find(option);
  // An option may be present with no values, and back() on an empty list is undefined. When it was
  // given several times, the last value wins.
  if (it == options.end() || it->second.empty())
    return fallback;
  return it->second.back();
}

uint64_t ParseNumber(const std::string& text, const std::string& what, uint64_t min, uint64_t max) {
  // At least one character must follow the prefix. A bare "0x" is therefore taken as decimal and
  // refused at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  size_t start = hex ? 2 : 0;
  const unsigned base = hex ? 16 : 10;
  bool ok = start < text.size();
  bool overflow = false;
  uint64_t value = 0;
  for (size_t i = start; ok && i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      ok = false;
    if (!ok)
      break;
    // Tests before multiplying, since unsigned arithmetic would wrap unnoticed. For
    // 18446744073709551616 the last digit 6 allows at most 1844674407370955160 so far, but the
    // value is already one more. The loop goes on after an overflow, so a bad character further
    // along is still reported as not a number.
    if (value > (UINT64_MAX - digit) / base)
      overflow = true;
    else
      value = value * base + digit;
  }
  if (!ok)
    throw Failure(kExitUsage, what + " " + Quote(text) + " is not a number",
                  "give it in decimal (digits only) or in hexadecimal as 0x...");
  if (overflow || value < min || value > max)
    throw Failure(kExitUsage, what + " " + text + " is out of range",
                  "it is " + std::to_string(min) + " to " + std::to_string(max));
  return value;
}

std::string ChassisArgument(const std::string& text) {
  // An identifier without braces has dashes; a number has none.
  if (text.empty() || text[0] < '0' || text[0] > '9' || text.find('-') != std::string::npos)
    return text;
  // Brings different spellings to one form: "0x10" and "016" both become "16".
  return std::to_string(ParseU32(text, "the chassis number"));
}

uint32_t ParseTriggerLine(const std::string& text) {
  std::string t = text;
  // Eight characters of name and one for the line: "PXI_Trig7" is cut to "7" and then takes the
  // same check as a bare digit.
  if (t.size() == 9 && SameNoCase(t.substr(0, 8), "PXI_Trig"))
    t = t.substr(8);
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '7')
    return static_cast<uint32_t>(t[0] - '0');
  throw Failure(kExitUsage, "there is no trigger line " + Quote(text),
                "a trigger line is 0 to 7 or PXI_Trig0 to PXI_Trig7");
}

void ExpectArgs(const sInvocation& in, size_t min, size_t max, const std::string& usage) {
  if (in.args.size() < min)
    throw Failure(kExitUsage, "missing argument", "usage: pxiconf " + usage);
  // More than max arguments means args[max] exists, and it is the first one too many.
  if (in.args.size() > max)
    throw Failure(kExitUsage, "too many arguments: " + Quote(in.args[max]),
                  "usage: pxiconf " + usage +
                      (in.args[max].empty() || in.args[max][0] != '-'
                           ? std::string()
                           : "\n(an option goes before --; after it every word is an argument)"));
}

std::string WritableRoot(const std::string& given) {
  std::string root = ResolveRoot(given);
  std::string db = root + "/" + kDatabaseFile;
  // Points at the path that failed the check, the root or the database, and stays null when both
  // pass. A database that does not exist yet is accepted if the folder is writable.
  const std::string* what = nullptr;
  if (access(root.c_str(), W_OK) != 0)
    what = &root;
  else if (access(db.c_str(), F_OK) == 0 && access(db.c_str(), W_OK) != 0)
    what = &db;
  if (what)
    throw Failure(kExitRoot,
                  "the system root " + root + " is not writable (" + *what + ": " +
                      std::strerror(errno) + ")",
                  "this command stores its work there: make it writable, or work on a copy;\n"
                  "show, ident, lint and hw show only read it");
  return root;
}

const std::vector<sProviderCommand>& KnownProviderCommands() {
  // The expert's own table. A provider is matched exactly; a command that the expert does not
  // know under a provider it knows is answered with the event's own result, as if it had been
  // carried out.
  static const std::vector<sProviderCommand> kCommands = [] {
    std::vector<sProviderCommand> commands;
    for (size_t i = 0; i < ProviderCommandCount(); ++i)
      commands.push_back({ProviderCommandAt(i).provider, ProviderCommandAt(i).command});
    return commands;
  }();
  return kCommands;
}

}  // namespace pxiconf
