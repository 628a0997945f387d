#pragma once
// What every command shares: the exit codes, the failure that ends a command, and small text
// helpers.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pxiconf {

// Exit codes (docs/pxiconf.md lists them for users).
enum eExit : int {
  kExitOk = 0,
  kExitRefused = 1,   // lint found what the module rejects; the expert refused an edit or a command
  kExitUsage = 2,     // unknown command or option, missing or malformed argument
  kExitRoot = 3,      // no system root, or not a usable one; unknown sample
  kExitDatabase = 4,  // the host database cannot be opened, read or written
  kExitModule = 5,    // koPXIe.zve cannot be loaded or gives no expert
};

// Ends a command: what went wrong (with where), and what to do about it.
struct Failure : std::runtime_error {
  Failure(int exitCode, const std::string& what, std::string hint = std::string())
      : std::runtime_error(what), exit(exitCode), hint(std::move(hint)) {}
  int exit;
  std::string hint;
};

std::string Hex32(uint32_t v);
// A text in double quotes with \" \\ and \xNN for control characters, for one-line output.
std::string Quote(const std::string& text);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);
std::vector<std::string> SplitLines(const std::string& text);
bool ReadFileText(const std::string& path, std::string* text);
bool WriteFileText(const std::string& path, const std::string& text);
// A failure found after the command's work was stored (a pxiident.ini that could not be
// written): the command still prints its whole report, and pxiconf then ends with this failure
// in place of the command's own exit status. The first one deferred counts.
void DeferFailure(const Failure& failure);
// The deferred failure, or null.
const Failure* DeferredFailure();

// ASCII letters compared without case.
bool SameNoCase(const std::string& a, const std::string& b);

// What a command prints for the user. It is kept until the command has finished, so that
// everything the command stores is stored before the first byte reaches a pipe or terminal
// that may already be closed; main() writes it out with WriteOutput.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintText(const std::string& text);
// A warning for the user: kept like the output and written to standard error after it, so
// that the output (JSON, for instance) stays what it claims to be.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// --quiet: the output is dropped; errors and warnings still go to standard error.
void SetQuiet(bool quiet);

// How the output may be coloured on a terminal: not at all, as a diff ("+ " added, "- "
// removed, "~ " changed), or as lint findings (the severity of "file:line: error: ...").
enum class eOutputStyle { kPlain, kDiff, kLint };
void SetOutputStyle(eOutputStyle style);
// Whether text written to `fd` gets colour: a terminal, $NO_COLOR unset or empty, $TERM not
// "dumb".
bool ColourFor(int fd);
// `text` in the colour `code` ("31" red) when `on`.
std::string Coloured(const std::string& text, const char* code, bool on);

// Writes what was printed to standard output and the warnings to standard error, and forgets
// both. False when the reader of the output has gone (a closed pipe) or it could not be
// written.
bool WriteOutput();

}  // namespace pxiconf
