#pragma once
// Host file primitives for the floor and the peers' saves.
#include <cstddef>
#include <string>

namespace bench {

// Reads the whole file in blocks of 1 MB and counts its line ends; -1 when it cannot be read.
long long CountLines(const std::string& path);

// Writes the bytes to a new file beside `path`, flushes it to the disk (fsync), renames it onto
// `path` and flushes the folder: the durable floor of a save. False on any failure (the
// temporary file is removed).
bool WriteDurably(const std::string& path, const char* data, size_t size);

// The whole file, or false.
bool ReadWhole(const std::string& path, std::string* text);

}  // namespace bench
