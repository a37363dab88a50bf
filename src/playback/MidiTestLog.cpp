#include "MidiTestLog.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex LogMutex;
std::FILE* TestData = nullptr; // never destroyed at exit, so a late write is safe

void WriteLocked(const std::string& line) {
    if (TestData) {
        std::fputs(line.c_str(), TestData);
        std::fputc('\n', TestData);
        std::fflush(TestData); // readable line by line while the song plays
    }
}

} // namespace

void TestDataCreate(const std::string& path, const std::string& firstLine) {
    std::lock_guard<std::mutex> lock(LogMutex);
    if (TestData)
        std::fclose(TestData);
    TestData = std::fopen(path.c_str(), "w");
    WriteLocked(firstLine);
}

void TestDataWriteLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(LogMutex);
    WriteLocked(line);
}

void TestDataClose() {
    std::lock_guard<std::mutex> lock(LogMutex);
    if (TestData)
        std::fclose(TestData);
    TestData = nullptr;
}
