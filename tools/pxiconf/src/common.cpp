/*
 * Collects a command's output and warnings in two in-memory buffers, which WriteOutput later
 * drains to the standard streams, output first. Print, PrintText and Warn only append, so the
 * style and the quiet switch take effect if they are set at any time before that drain. These
 * buffers and settings, like the first deferred failure, are function-local statics behind small
 * accessors: each is built on first use, and nothing here locks its contents. The remaining
 * helpers split, quote, join and compare text and move whole files in and out of strings.
 */
#include "common.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace pxiconf {

std::string Hex32(uint32_t v) {
  // The prefix, eight digits and the terminator take 11 bytes, so 16 are enough for any value; 26
  // gives 0x0000001A.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as
  // negative signed values they would fall below 0x20 and be escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i ? separator : std::string()) + parts[i];
  return out;
}

// LF, CR and CR LF each end a line, and the ending itself is dropped. Empty lines are kept, but a
// final line ending adds no empty line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

bool ReadFileText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  // Inserting an empty file's buffer sets the fail bit of `s`, not of `in`; its text is still the
  // empty string, so an empty file reads as a success.
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The flush pushes the buffered bytes out before the state is tested, so a late write error is
  // seen here; a failed open leaves the stream bad and also ends in false.
  return static_cast<bool>(out.flush());
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z')
      x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z')
      y = static_cast<char>(y - 32);
    if (x != y)
      return false;
  }
  return true;
}

namespace {
std::unique_ptr<Failure>& Deferred() {
  static std::unique_ptr<Failure> deferred;
  return deferred;
}
}  // namespace

void DeferFailure(const Failure& failure) {
  if (!Deferred())
    Deferred() = std::make_unique<Failure>(failure);
}

// The slot keeps ownership. Once filled it is not replaced, so the pointer stays good while the
// program runs.
const Failure* DeferredFailure() {
  return Deferred().get();
}

namespace {
std::string& Output() {
  static std::string output;
  return output;
}

// `format` with its arguments, appended to `out`.
void AppendFormatted(std::string& out, const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up `args`, so the second pass for long text needs its own copy.
  va_copy(again, args);
  char buffer[512];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  // `n` is the full length without the terminator, so 511 characters still fit and 512 do not. A
  // negative `n`, a formatting error, appends nothing.
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
  } else if (n >= 0) {
    // One extra byte takes the terminator and is cut off again: for 600 characters the string is
    // made 601 long and then shrunk to 600.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    out += text;
  }
  va_end(again);
}

std::string& Warnings() {
  static std::string warnings;
  return warnings;
}

// write may accept only part of the text, so the loop goes on from `done`. A zero result counts as
// failure, or the loop could spin forever; empty text succeeds without a call.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(Output(), format, args);
  va_end(args);
}

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(Warnings(), format, args);
  va_end(args);
}

void PrintText(const std::string& text) {
  Output() += text;
}

namespace {

eOutputStyle& Style() {
  static eOutputStyle style = eOutputStyle::kPlain;
  return style;
}

// The output with colour on the lines that carry meaning.
std::string ColourLines(const std::string& text, eOutputStyle style) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    const char* code = nullptr;
    if (style == eOutputStyle::kDiff) {
      // rfind with position 0 tests for a prefix only. Indented attribute lines match none of
      // these and stay plain.
      if (line.rfind("+ ", 0) == 0)
        code = "32";
      else if (line.rfind("- ", 0) == 0)
        code = "31";
      else if (line.rfind("~ ", 0) == 0)
        code = "33";
      else if (line.rfind("note: ", 0) == 0 || line.rfind("the expert put back ", 0) == 0 ||
               line.rfind("removed with ", 0) == 0 || line.rfind("nothing of the edit", 0) == 0 ||
               line.rfind("the expert refused", 0) == 0)
        code = "1;33";
      out += code ? Coloured(line, code, true) : line;
    } else {
      // "file:line: severity: message": only the severity word; a caret line in green.
      static const char* const kWords[] = {"error", "warning", "note"};
      static const char* const kCodes[] = {"1;31", "1;33", "36"};
      bool done = false;
      for (int k = 0; k < 3 && !done; ++k) {
        const std::string word = std::string(" ") + kWords[k] + ": ";
        size_t at = line.find(word);
        // The word must come after an earlier colon, so "fatal error: x" stays plain.
        if (at == std::string::npos || line.find(':') >= at)
          continue;
        // In "a.ini:3: error: bad" the match starts at the blank at index 8: the first 9
        // characters are copied, "error" is coloured, and the rest resumes at index 14 with ":
        // bad".
        out += line.substr(0, at + 1) + Coloured(kWords[k], kCodes[k], true) +
               line.substr(at + word.size() - 2);
        done = true;
      }
      if (!done) {
        bool caret =
            !line.empty() && line.back() == '^' && line.find_first_not_of(' ') == line.size() - 1;
        out += caret ? Coloured(line, "32", true) : line;
      }
    }
    if (end != std::string::npos)
      out += '\n';
  }
  return out;
}

}  // namespace

namespace {
bool& Quiet() {
  static bool quiet = false;
  return quiet;
}
}  // namespace

void SetQuiet(bool quiet) {
  Quiet() = quiet;
}

void SetOutputStyle(eOutputStyle style) {
  Style() = style;
}

bool ColourFor(int fd) {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return isatty(fd) && !(noColour && *noColour) && !(term && std::strcmp(term, "dumb") == 0);
}

std::string Coloured(const std::string& text, const char* code, bool on) {
  return on ? "\033[" + std::string(code) + "m" + text + "\033[0m" : text;
}

bool WriteOutput() {
  std::string text, warnings;
  // Swapping empties the shared buffers before anything is written, so a second call writes only
  // what was printed since.
  text.swap(Output());
  warnings.swap(Warnings());
  if (Quiet())
    text.clear();
  if (Style() != eOutputStyle::kPlain && ColourFor(STDOUT_FILENO))
    text = ColourLines(text, Style());
  // WriteAll bypasses stdio, so text still held in the stdio buffer has to go first to keep its
  // place.
  std::fflush(stdout);
  bool written = WriteAll(STDOUT_FILENO, text);
  // Writing the warnings can overwrite errno, so the value left by the output is kept for the
  // caller; the result likewise reflects the output alone.
  int error = errno;
  std::fflush(stderr);
  WriteAll(STDERR_FILENO, warnings);
  errno = error;
  return written;
}

}  // namespace pxiconf
