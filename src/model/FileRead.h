// Reading a file that a user or another program named: it is opened only
// when it is a regular file, as the opened descriptor says (a FIFO, a device
// or a folder of that name is refused without blocking on it), and read only
// up to a bound, so that a file that never ends (such as one under /proc,
// which reports size 0) is refused instead of read for ever.
#pragma once

#include <cstdint>
#include <string>

// What a file of this mode is, for a report: "a folder", "a FIFO", "a
// device", "a socket", or "not a regular file".
std::string FileKindName(unsigned mode);

// Opens path for reading when it is a regular file: the descriptor, or -1
// with why in error ("it does not exist", "it is a FIFO, not a regular
// file", "it could not be opened (Permission denied)").
int OpenRegularFile(const std::string& path, std::string& error);

// Reads the whole regular file at path into text, when it holds at most
// limit bytes: "" or why not (as OpenRegularFile says, or "it is larger
// than N bytes", or "it could not be read (...)").
std::string ReadRegularFile(const std::string& path, int64_t limit, std::string& text);

// a + b, held to the range of int64_t instead of overflowing.
int64_t SaturatingAdd(int64_t a, int64_t b);
