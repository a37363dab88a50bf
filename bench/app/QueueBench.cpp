// What a long playlist costs the window: the time OpenSongs takes for a
// playlist of a million lines and for one of 16 MB, each in a child process
// of its own (so that its peak resident memory is its own), and the time the
// Queue window takes to show a full queue moving on by one song.
//
// Usage: QueueBench
#include "control/PlayQueue.h"
#include "ui/QueueDock.h"
#include "ui/Windows.h"

#include <QApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// In a child: the windows, then OpenSongs on the playlist; prints the time
// and the child's peak resident memory.
void Measure(const std::string& what, const std::string& list) {
    const pid_t child = fork();
    if (child == 0) {
        int argc = 1;
        char name[] = "QueueBench";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        const TVelmoraWindows windows = CreateVelmoraWindows({});
        const auto start = std::chrono::steady_clock::now();
        windows.Main->OpenSongs({QString::fromStdString(list)}, TOpenSongs::Queue);
        const double ms = MsSince(start);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%-34s %8.1f ms  queue %6d  peak RSS %6.1f MB\n", what.c_str(), ms,
                    windows.Main->Session.Queue().Size(), double(usage.ru_maxrss) / 1024);
        std::fflush(stdout);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/velmora-queue-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    {
        std::ofstream million(dir / "million.m3u");
        for (int i = 0; i < 1000000; ++i)
            million << "song" << i << ".mid\n";
        std::ofstream big(dir / "sixteen.m3u");
        for (int i = 0; big.tellp() < (16 << 20) - 64; ++i)
            big << "folder/s" << i << ".mid\n";
    }
    std::printf("%s (%s)\n", argv[0], argc > 1 ? argv[1] : "offscreen");
    std::fflush(stdout); // not printed again by the children
    Measure("1,000,000-line playlist", (dir / "million.m3u").string());
    Measure("16 MB playlist", (dir / "sixteen.m3u").string());

    // A full queue in its window, moving on by one song.
    int qargc = 1;
    char name[] = "QueueBench";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    TQueueDock dock;
    TPlayQueue queue;
    std::vector<std::string> paths;
    for (int i = 0; i < QueueEntriesMax; ++i)
        paths.push_back((dir / ("s" + std::to_string(i) + ".mid")).string());
    queue.Add(paths);
    auto start = std::chrono::steady_clock::now();
    dock.ShowQueue(queue);
    std::printf("%-34s %8.1f ms\n", "show a full queue", MsSince(start));
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        queue.SetCurrent(i);
        dock.ShowQueue(queue);
    }
    std::printf("%-34s %8.1f ms\n", "move on by one song (each of 10)", MsSince(start) / 10);
    std::filesystem::remove_all(dir);
    return 0;
}
