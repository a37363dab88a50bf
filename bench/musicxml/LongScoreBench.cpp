// The conversion of a long generated score (tests/support/LongScore.h: a
// symphony's parts of thousands of measures with notes of mixed lengths,
// dynamics, tempo marks and repeats), loaded as the player loads a song, in
// a child process of its own: the time the load takes and the child's peak
// memory (its maximum resident set size).
//
//   long_score_bench [--parts=20] [--measures=2000] [--fine] [--keep=FILE]
//
// --fine writes sixty-fourths instead of thirty-seconds (240 grid slots a
// quarter instead of 120); --keep leaves the score in FILE. Prints one line:
//   parts=P measures=M fine=F score_mb=S ms=T peak_rss_mb=R notes=N reports=K
#include "QuietWindow.h"
#include "load/SongLoader.h"
#include "model/Song.h"
#include "support/LongScore.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    int parts = 20, measures = 2000;
    bool fine = false;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--parts=", 0) == 0)
            parts = std::max(1, std::atoi(a.c_str() + 8));
        else if (a.rfind("--measures=", 0) == 0)
            measures = std::max(1, std::atoi(a.c_str() + 11));
        else if (a == "--fine")
            fine = true;
        else if (a.rfind("--keep=", 0) == 0)
            keep = a.substr(7);
        else {
            std::fprintf(stderr, "usage: long_score_bench [--parts=20] [--measures=2000] [--fine] [--keep=FILE]\n");
            return 2;
        }
    }
    std::string path = keep, folder;
    if (path.empty()) {
        char pattern[] = "/tmp/velmora-long-score-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        path = folder + "/long-score.xml";
    }
    // The score is written and let go before the child starts, so that the
    // child's memory holds only what its load takes.
    double scoreMb = 0;
    {
        const TLongScore score = MakeLongScore(parts, measures, fine);
        std::ofstream(path, std::ios::binary) << score.Xml;
        scoreMb = double(score.Xml.size()) / 1e6;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        QuietWindow window;
        SetGui(&window);
        auto loader = std::make_unique<TSongLoader>();
        loader->OpenFile(path);
        SetGui(nullptr);
        // The song's note-ons, for the parent's line.
        int64_t notes = 0;
        for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
            const uint8_t* b = Song().MidiEvents[i].Bytes;
            notes += (b[0] & 0xF0) == 0x90 && b[2] > 0;
        }
        const std::string line = std::to_string(notes) + " " + std::to_string(window.reports);
        (void)!write(pipeFds[1], line.data(), line.size());
        _exit(0);
    }
    close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t got = child > 0 ? read(pipeFds[0], buffer, sizeof buffer - 1) : -1;
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || got <= 0) {
        std::fprintf(stderr, "long_score_bench: the load did not finish\n");
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long long notes = 0;
    int reports = 0;
    std::sscanf(buffer, "%lld %d", &notes, &reports);
    std::printf("parts=%d measures=%d fine=%d score_mb=%.1f ms=%.0f peak_rss_mb=%.1f notes=%lld reports=%d\n", parts,
                measures, fine ? 1 : 0, scoreMb, ms, double(usage.ru_maxrss) / 1024.0, notes, reports);
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    return 0;
}
