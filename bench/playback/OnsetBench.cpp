// Onset timing of real playback, measured in the sound itself.
//
// FluidSynth's file driver renders in real time, one audio period at a time,
// and its sample clock is the reference. For each audio period (1 ms: 64
// frames at 64 kHz; 10 ms: 480 frames at 48 kHz) and each way of keeping
// time (stamped on the sample clock; sent at the due time on the steady
// clock, as before), a child process plays a click track through the real
// player thread and synthesizer into a WAV file: 300 wood-block strokes
// 130.7 ms apart, a spacing that is no whole number of milliseconds. The
// parent finds each stroke's onset in the file and compares it with the
// ideal grid (the constant latency, the median offset, taken out):
// median and largest error, and drift (the mean error of the last 30
// strokes minus that of the first 30).
//
// Then the processor time of a dense song (a note on or off every 2.5 ms on
// eight channels, 30 s): the whole program's and the player thread's, for
// both ways.
//
// Usage: OnsetBench [--strokes=N] [--dense-seconds=N]
#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"
#include "support/WavFile.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int64_t Division = 480;
constexpr int64_t Tempo = 627360;    // µs per quarter: a tick lasts 1.307 ms
constexpr int64_t StrokeTicks = 100; // 130.7 ms
constexpr double StrokeMs = 130.7;
constexpr uint8_t WoodBlock = 76; // General MIDI percussion, channel 10

struct TSetup {
    const char* name;
    int rate, period;
};
const TSetup Setups[] = {{"1 ms (64 kHz, 64 frames)", 64000, 64}, {"10 ms (48 kHz, 480 frames)", 48000, 480}};

TSteadyClockTiming SteadyClock;

struct TWay {
    const char* name;
    TPlayerTiming* timing; // nullptr: the player's own, on the sample clock
};
const TWay Ways[] = {{"sample clock", nullptr}, {"steady clock", &SteadyClock}};

void SetTempoEvent(int& n) {
    Song().MidiTempos[1] = Tempo;
    Song().MidiEvents[n] = MakeShortMessage(0x00, InternalEventTempo, 1);
    Song().MidiEventDelta[n++] = 0;
}

void FinishTable(int n) {
    Song().MidiEventIndexIn = n;
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += Song().MidiEventDelta[i];
    MidiDeltaTotalIn = total;
    Song().MidiDivision = Division;
    MidiTempo = Tempo;
}

void MakeClickTrack(int strokes) {
    MidiModelInitialisation();
    int n = 0;
    SetTempoEvent(n);
    for (int i = 0; i < strokes; ++i) {
        Song().MidiEvents[n] = MakeShortMessage(0x99, WoodBlock, 127);
        Song().MidiEventDelta[n++] = i == 0 ? 0 : StrokeTicks - 20;
        Song().MidiEvents[n] = MakeShortMessage(0x89, WoodBlock, 0);
        Song().MidiEventDelta[n++] = 20;
    }
    FinishTable(n);
}

// Eight channels, each with its own note; an event every 2.5 ms in all.
void MakeDenseSong(double seconds) {
    MidiModelInitialisation();
    int n = 0;
    SetTempoEvent(n);
    const int64_t step = 2; // ticks: 2.6 ms
    const int events = int(seconds * 1000 / 2.614);
    for (int i = 0; i < events; ++i) {
        const int ch = (i / 2) % 8;
        const uint8_t note = uint8_t(48 + (i / 16) % 24);
        Song().MidiEvents[n] =
            i % 2 == 0 ? MakeShortMessage(uint8_t(0x90 + ch), note, 90) : MakeShortMessage(uint8_t(0x80 + ch), note, 0);
        Song().MidiEventDelta[n++] = i == 0 ? 0 : step;
    }
    FinishTable(n);
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor seconds of the thread named name, from /proc. Threads that
// thread starts inherit its name: the first one started counts.
double ThreadCpuSeconds(const char* name) {
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    double seconds = -1;
    long first = -1;
    while (dirent* entry = readdir(dir)) {
        const long tid = std::atol(entry->d_name);
        if (tid <= 0 || (first != -1 && tid > first))
            continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string line;
        if (!std::getline(comm, line) || line != name)
            continue;
        std::ifstream stat(task + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // Fields after the name: state is field 3; utime and stime are 14, 15.
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < text.size()) {
            const size_t space = text.find(' ', at);
            fields.push_back(text.substr(at, space - at));
            if (space == std::string::npos)
                break;
            at = space + 1;
        }
        if (fields.size() > 12) {
            seconds = double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
            first = tid;
        }
    }
    closedir(dir);
    return seconds;
}

void PlayToTheEnd() {
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
    }
    MidiTempoProcent = 100;
    MidiEventIndexOut = 0;
    MidiDeltaTotalOut = 0;
    MidiFirstNote = true;
    SetSystemState(MidiPlaying);
    while (GetSystemState() != MidiUp)
        std::this_thread::sleep_for(20ms);
}

// The child: plays one song into path and exits. Writes the processor
// seconds of the play (program, player thread) into cpuPath.
[[noreturn]] void Child(const TSetup& setup, const TWay& way, const std::string& path, bool dense, double denseSeconds,
                        int strokes, const std::string& cpuPath) {
    const std::string settings = "audio.driver=file;audio.file.name=" + path +
                                 ";synth.sample-rate=" + std::to_string(setup.rate) +
                                 ";audio.period-size=" + std::to_string(setup.period);
    setenv("VELMORA_SYNTH_SETTINGS", settings.c_str(), 1);
    MidiPlay::Player().UseTiming(way.timing);
    SetSystemState(MidiEmpty);
    MidiPlay::Start();
    std::this_thread::sleep_for(1500ms); // the synthesizer loads its SoundFont
    if (dense)
        MakeDenseSong(denseSeconds);
    else
        MakeClickTrack(strokes);
    const double cpu0 = ProcessCpuSeconds(), player0 = ThreadCpuSeconds("velmora-player");
    PlayToTheEnd();
    const double cpu = ProcessCpuSeconds() - cpu0, player = ThreadCpuSeconds("velmora-player") - player0;
    std::this_thread::sleep_for(500ms); // the last stroke's tail
    MidiOutClose();
    if (FILE* f = std::fopen(cpuPath.c_str(), "w")) {
        std::fprintf(f, "%f %f\n", cpu, player);
        std::fclose(f);
    }
    std::_Exit(0);
}

bool RunChild(const TSetup& setup, const TWay& way, const std::string& wav, bool dense, double denseSeconds,
              int strokes, double& cpu, double& player) {
    const std::string cpuPath = wav + ".cpu";
    const pid_t pid = fork();
    if (pid == 0)
        Child(setup, way, wav, dense, denseSeconds, strokes, cpuPath);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(cpuPath);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && (in >> cpu >> player);
}

// Each stroke's onset: the first frame above a tenth of the loudest level
// at least 100 ms after the onset before. A stroke's tail rises above that
// level again up to 70 ms after its onset (at 64 kHz), and strokes lie
// 130.7 ms apart.
std::vector<double> OnsetsMs(const std::vector<int>& levels, int rate) {
    std::vector<double> onsets;
    const int peak = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    const int threshold = std::max(1, peak / 10);
    const size_t ignored = size_t(rate) * 100 / 1000;
    size_t lastOnset = 0;
    bool any = false;
    for (size_t f = 0; f < levels.size(); ++f) {
        if (levels[f] < threshold || (any && f - lastOnset < ignored))
            continue;
        onsets.push_back(double(f) * 1000.0 / rate);
        lastOnset = f;
        any = true;
    }
    return onsets;
}

struct TFigures {
    double median, largest, drift;
    size_t strokes;
};

TFigures Analyse(const std::vector<double>& onsets) {
    TFigures f{0, 0, 0, onsets.size()};
    if (onsets.size() < 2)
        return f;
    std::vector<double> raw;
    for (size_t i = 0; i < onsets.size(); ++i)
        raw.push_back(onsets[i] - double(i) * StrokeMs);
    std::vector<double> sorted = raw;
    std::nth_element(sorted.begin(), sorted.begin() + int64_t(sorted.size() / 2), sorted.end());
    const double latency = sorted[sorted.size() / 2];
    std::vector<double> errors;
    for (double r : raw)
        errors.push_back(std::fabs(r - latency));
    const size_t k = std::min<size_t>(30, raw.size() / 2);
    double head = 0, tail = 0;
    for (size_t i = 0; i < k; ++i) {
        head += raw[i];
        tail += raw[raw.size() - 1 - i];
    }
    f.drift = (tail - head) / double(k);
    f.largest = *std::max_element(errors.begin(), errors.end());
    std::nth_element(errors.begin(), errors.begin() + int64_t(errors.size() / 2), errors.end());
    f.median = errors[errors.size() / 2];
    return f;
}

} // namespace

int main(int argc, char** argv) {
    int strokes = 300;
    double denseSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--strokes=", 10) == 0)
            strokes = std::clamp(std::atoi(argv[i] + 10), 10, 20000);
        else if (std::strncmp(argv[i], "--dense-seconds=", 16) == 0)
            denseSeconds = std::clamp(std::atof(argv[i] + 16), 1.0, 250.0);
    }
    char folderTemplate[] = "/tmp/velmora-onsets-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate) ? folderTemplate : "/tmp";

    std::printf("%d strokes %.1f ms apart; errors against the ideal grid in ms\n", strokes, StrokeMs);
    std::printf("%-28s %-13s %8s %8s %8s %8s\n", "audio period", "timing", "strokes", "median", "largest", "drift");
    for (const TSetup& setup : Setups)
        for (const TWay& way : Ways) {
            const std::string wav = folder + "/clicks.wav";
            double cpu = 0, player = 0;
            if (!RunChild(setup, way, wav, false, 0, strokes, cpu, player)) {
                std::printf("%-28s %-13s  the child failed\n", setup.name, way.name);
                continue;
            }
            const TWav read = ReadWav(wav);
            const TFigures f = Analyse(OnsetsMs(FrameLevels(read), read.rate > 0 ? read.rate : setup.rate));
            std::printf("%-28s %-13s %8zu %8.3f %8.3f %8.3f\n", setup.name, way.name, f.strokes, f.median, f.largest,
                        f.drift);
            std::fflush(stdout);
        }

    std::printf("\ndense song, %.0f s, an event every 2.6 ms, 10 ms period: processor seconds\n", denseSeconds);
    std::printf("%-13s %10s %14s\n", "timing", "program", "player thread");
    for (const TWay& way : Ways) {
        double cpu = 0, player = 0;
        if (!RunChild(Setups[1], way, folder + "/dense.wav", true, denseSeconds, 0, cpu, player)) {
            std::printf("%-13s  the child failed\n", way.name);
            continue;
        }
        std::printf("%-13s %10.2f %14.2f\n", way.name, cpu, player);
        std::fflush(stdout);
    }
    std::remove((folder + "/clicks.wav").c_str());
    std::remove((folder + "/clicks.wav.cpu").c_str());
    std::remove((folder + "/dense.wav").c_str());
    std::remove((folder + "/dense.wav.cpu").c_str());
    rmdir(folder.c_str());
    return 0;
}
