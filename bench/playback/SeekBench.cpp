// Seeks and loops of real playback, measured in the sound itself.
//
// The real player thread and FluidSynth render through the file driver (48
// kHz, 10 ms periods) in real time; its sample clock is the reference. Wood
// blocks (channel 10) mark the music:
// - a seek into a long rest: a stroke, a 20 s rest, a stroke; after 1 s of
//   the rest the seek asks for 0.5 s before the second stroke. The time from
//   the request to that stroke's onset, less the 0.5 s asked for;
// - a seek into dense music: strokes every 40 ms for 20 s; the seek asks for
//   a stroke at 10 s. The time from the request to the first onset;
// - a loop: strokes every 250 ms, the marks 8 strokes (2 s) apart; the
//   length of each pass, onset to onset, against the marked stretch.
// Each seek is repeated; the figures are the median and the largest.
//
// Usage: SeekBench [--repeats=N]
#include "control/Transport.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"
#include "support/WavFile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 48000;
constexpr int64_t Division = 480;
constexpr int64_t Tempo = 500000; // a quarter: 500 ms
constexpr uint8_t WoodBlock = 76;

// Strokes at the given times (ms), each with its note off 20 ms later.
void LoadStrokes(const std::vector<int64_t>& ms) {
    SetSystemState(MidiStarting);
    MidiPlayWaitBatchEnd();
    MidiModelInitialisation();
    int n = 0;
    int64_t lastTick = 0;
    auto add = [&](int64_t tick, TMidiShortMessage m) {
        Song().MidiEvents[n] = m;
        Song().MidiEventDelta[n++] = tick - lastTick;
        lastTick = tick;
    };
    for (int64_t t : ms) {
        const int64_t tick = t * Division * 1000 / Tempo;
        add(tick, MakeShortMessage(0x99, WoodBlock, 120));
        add(tick + 20 * Division * 1000 / Tempo, MakeShortMessage(0x89, WoodBlock, 0));
    }
    Song().MidiEventIndexIn = n;
    Song().MidiDivision = Division;
    MidiTempo = Tempo;
    Song().MidiTempoIndex = 1;
    MidiTempoProcent = 100;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
        MidiDataMixer[ch] = 64;
    }
    MidiDataMixer[0] = 64;
    SetSystemState(MidiUp);
}

int64_t SampleClock() { return MidiOutSampleClock(); }

// Onsets (ns of the sample clock) after from: the first frame above a
// threshold after 15 ms below it.
std::vector<int64_t> Onsets(const std::vector<int>& levels, int64_t fromNs, int64_t toNs) {
    std::vector<int64_t> onsets;
    const size_t from = size_t(std::max<int64_t>(fromNs, 0) * Rate / 1000000000);
    const size_t to = std::min(levels.size(), size_t(toNs * Rate / 1000000000));
    int64_t lastLoud = -Rate;
    for (size_t f = from; f < to; ++f) {
        if (levels[f] < 2000)
            continue;
        if (int64_t(f) - lastLoud > Rate * 15 / 1000)
            onsets.push_back(int64_t(f) * 1000000000 / Rate);
        lastLoud = int64_t(f);
    }
    return onsets;
}

struct TSeek {
    int64_t requested; // sample clock at the request
    int64_t expected;  // ns from the request to the sound
};

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-46s no measurement\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-46s median %7.2f ms, largest %7.2f ms (%zu)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--repeats=", 10) == 0)
            repeats = std::max(1, std::atoi(argv[i] + 10));
    if (DefaultSoundFont().empty()) {
        std::fprintf(stderr, "SeekBench: no General MIDI SoundFont\n");
        return 1;
    }
    const std::filesystem::path wav =
        std::filesystem::temp_directory_path() / ("velmora-seekbench-" + std::to_string(getpid()) + ".wav");
    RenderSynthesizerTo(wav.string());
    SetSystemState(MidiEmpty);
    MidiPlay::Start();
    for (int i = 0; i < 500 && SampleClock() < 0; ++i)
        std::this_thread::sleep_for(10ms);

    // Plays the strokes, seeks to targetMs after playedMs, listens for
    // listenMs; expectedMs: the rest left before the sound at the target.
    const auto seek = [](const std::vector<int64_t>& strokes, int64_t playedMs, int64_t targetMs, int64_t expectedMs,
                         int64_t listenMs) {
        LoadStrokes(strokes);
        TransportPlay();
        std::this_thread::sleep_for(std::chrono::milliseconds(playedMs));
        const TSeek s{SampleClock(), expectedMs * 1000000};
        TransportSeekToMs(targetMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(listenMs));
        TransportStop();
        std::this_thread::sleep_for(300ms);
        return s;
    };
    std::vector<TSeek> rest, dense;
    for (int r = 0; r < repeats; ++r)
        rest.push_back(seek({0, 20000, 20250}, 1000, 19500, 500, 900));
    std::vector<int64_t> many;
    for (int64_t t = 0; t < 20000; t += 40)
        many.push_back(t);
    for (int r = 0; r < repeats; ++r)
        dense.push_back(seek(many, 700 + 37 * r, 10000, 0, 300));
    // The loop: strokes 4 to 12 of a stroke every 250 ms, 2 s a pass.
    std::vector<int64_t> beats;
    for (int64_t t = 0; t < 20000; t += 250)
        beats.push_back(t);
    LoadStrokes(beats);
    // Marked as a user marks it: the start mark at stroke 4 (1 s), the end
    // mark at stroke 12 (3 s), both set paused there; then Play.
    TransportSeekToMs(1000);
    CycleSetStartMark();
    TransportSeekToMs(3000);
    CycleSetEndMark();
    TransportPlay();
    const int64_t loopFrom = SampleClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000 * (repeats + 1) + 500));
    const int64_t loopTo = SampleClock();
    TransportStop();
    std::this_thread::sleep_for(300ms);
    MidiOutClose();

    const std::vector<int> levels = FrameLevels(ReadWav(wav.string()));
    std::filesystem::remove(wav);
    std::vector<double> restMs, denseMs, passMs;
    for (const TSeek& s : rest) {
        const std::vector<int64_t> on = Onsets(levels, s.requested, s.requested + 2000000000);
        if (!on.empty())
            restMs.push_back(double(on.front() - s.requested - s.expected) / 1e6);
    }
    for (const TSeek& s : dense) {
        const std::vector<int64_t> on = Onsets(levels, s.requested, s.requested + 1000000000);
        if (!on.empty())
            denseMs.push_back(double(on.front() - s.requested - s.expected) / 1e6);
    }
    // Pass lengths: onset k + 8 minus onset k, from the first pass on.
    const std::vector<int64_t> on = Onsets(levels, loopFrom, loopTo);
    for (size_t k = 0; k + 8 < on.size(); k += 8)
        passMs.push_back(double(on[k + 8] - on[k]) / 1e6);
    std::printf("seek and loop in the sound (48 kHz, 10 ms audio periods)\n");
    Report("seek into a long rest: late by", restMs);
    Report("seek into dense music: request to first sound", denseMs);
    Report("loop pass (marked stretch 2000 ms): length", passMs);
    return 0;
}
