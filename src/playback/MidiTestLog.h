// The test log of switch "-T": one line per message and per batch wait,
// written instead of sounding. Both threads write to it (the window thread
// through its all-notes-off), so every operation takes the log's own lock.
// Operations on a closed log do nothing; a log that cannot be created stays
// closed.
#pragma once

#include <string>

// Creates or overwrites the file at path and writes firstLine into it.
void TestDataCreate(const std::string& path, const std::string& firstLine);
void TestDataWriteLine(const std::string& line);
void TestDataClose();
