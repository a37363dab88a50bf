// How soon a change on a channel strip or the mixer is heard, measured in
// the sound itself.
//
// The real player thread and FluidSynth render a song through the file
// driver into a WAV file (48 kHz, 10 ms periods): channel 1 holds organ
// chords on the left, channel 2 a stream of short organ notes on the right
// (tests/support/ChannelChangeSong.h). The window's status timer is played
// by a thread that runs its strip step every 200 ms, as the window does.
// While the song plays the benchmark makes the changes a user makes, in
// rounds of four seconds, each at a known time of the synthesizer's sample
// clock:
//
//   mute       channel 2 unticked: the right side falls silent
//   unmute     and ticked again: its next notes sound (one every 20 ms)
//   level 0    channel 1's fader at 0: the left side falls silent
//   level 64   and back at 64: the sounding chord is heard again
//   pan right  channel 1's pan bar to the right: the left side falls silent
//   mute held  channel 1 unticked while its chord is held: the left falls
//
// (each followed by the change that undoes it). For each it prints the
// time from the call to the change in the sound (LatencyMs). The
// synthesizer renders a period ahead of its clock, so a figure can be a few
// ms below zero; "missed" counts calls whose change was not heard within a
// second.
//
// Usage: ChannelChangeBench [--rounds=N]
#include "control/StripControl.h"
#include "control/Transport.h"
#include "model/ChannelStrip.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"
#include "support/ChannelChangeSong.h"
#include "support/RenderedPlayer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int64_t Ms = 1000000;

// The user's moves, as the window makes them.
void Tick(int ch, bool on) { StripChecked(ch, on); }
void Fader(int ch, int position) { MixerLevelMoved(ch, position); }
void Pan(int ch, int position) { StripPanMoved(ch, position, Song().MidiData); }

struct TChange {
    const char* name;
    int side;       // 0 left, 1 right: where the change is heard
    bool rises;     // the side comes back rather than falls silent
    int64_t offset; // ms into the round
    std::function<void()> make, undo;
};

const TChange Changes[] = {
    {"mute", 1, false, 300, [] { Tick(2, false); }, nullptr},
    {"unmute", 1, true, 600, [] { Tick(2, true); }, nullptr},
    {"level 0", 0, false, 900, [] { Fader(1, 0); }, nullptr},
    {"level 64", 0, true, 1200, [] { Fader(1, 64); }, nullptr},
    {"pan right", 0, false, 1500, [] { Pan(1, 127); }, [] { Pan(1, 0); }},
    {"mute held", 0, false, 2100, [] { Tick(1, false); }, [] { Tick(1, true); }},
};
constexpr int64_t RoundMs = 4000;
constexpr int64_t UndoAfterMs = 300;

// Where the side changes after the call at (ns), in ms; -1000 when it does
// not within a second. A fall: the first window from which on the side
// stays below an eighth of its level before the call for 20 ms. A rise:
// the first window above a sixteenth of its level before it fell (300 ms
// before the call): the note's onset, not the end of its attack.
double LatencyMs(const std::vector<int>& levels, int64_t at, bool rises) {
    const int threshold =
        rises ? SideLoudest(levels, at - 600 * Ms, at - 300 * Ms) / 16 : SideLoudest(levels, at - 300 * Ms, at) / 8;
    for (int64_t t = at - 20 * Ms; t < at + 1000 * Ms; t += SideWindowMs * Ms) {
        bool holds = true;
        for (int64_t u = t; u < t + (rises ? SideWindowMs : 20) * Ms && holds; u += SideWindowMs * Ms) {
            const int level = SideLoudest(levels, u, u + SideWindowMs * Ms);
            holds = rises ? level > threshold : level < threshold;
        }
        if (holds)
            return double(t - at) / double(Ms);
    }
    return -1000;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::clamp(std::atoi(argv[i] + 9), 1, 50);
    if (DefaultSoundFont().empty()) {
        std::printf("no General MIDI SoundFont installed\n");
        return 0;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-change-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "changes.wav").string();
    if (StartPlayerRenderingTo(wav) < 0) {
        std::printf("the synthesizer offers no sample clock\n");
        return 1;
    }

    LoadChannelChangeSong(int(rounds * RoundMs / 1000 + 2));
    MidiOutKeepPresets(SongPresets());
    MidiOutWaitUntilKept();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        ChannelStrips[ch].Checked = true;
        ChannelStrips[ch].Pan = ch == 1 ? 0 : 127;
    }
    SetSystemState(MidiUp);
    // The window's status timer.
    std::atomic<bool> ticking{true};
    std::thread timer([&] {
        while (ticking) {
            for (int ch = 1; ch <= MidiChannels; ++ch)
                StripStep(ch, Song().MidiData);
            std::this_thread::sleep_for(200ms);
        }
    });
    TransportPlay();
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<int64_t>> at(std::size(Changes));
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < std::size(Changes); ++i) {
            const TChange& c = Changes[i];
            std::this_thread::sleep_until(start + std::chrono::milliseconds(r * RoundMs + c.offset));
            at[i].push_back(MidiOutSampleClock());
            c.make();
            if (c.undo) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(r * RoundMs + c.offset + UndoAfterMs));
                c.undo();
            }
        }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(rounds * RoundMs));
    TransportStop();
    ticking = false;
    timer.join();
    std::this_thread::sleep_for(200ms);
    MidiOutClose();

    const TWav read = ReadWav(wav);
    const std::vector<int> sides[2] = {SideLevels(read, 0), SideLevels(read, 1)};
    std::printf("%d rounds; ms from the call to the change in the rendered sound\n", rounds);
    std::printf("%-10s %8s %8s %8s %8s\n", "change", "median", "largest", "smallest", "missed");
    for (size_t i = 0; i < std::size(Changes); ++i) {
        std::vector<double> figures;
        int missed = 0;
        for (int64_t t : at[i]) {
            const double ms = LatencyMs(sides[Changes[i].side], t, Changes[i].rises);
            if (ms <= -1000)
                ++missed;
            else
                figures.push_back(ms);
        }
        std::sort(figures.begin(), figures.end());
        if (figures.empty()) {
            std::printf("%-10s %8s %8s %8s %8d\n", Changes[i].name, "-", "-", "-", missed);
            continue;
        }
        std::printf("%-10s %8.1f %8.1f %8.1f %8d\n", Changes[i].name, figures[figures.size() / 2], figures.back(),
                    figures.front(), missed);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
