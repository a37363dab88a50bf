// The silence a bank switch leaves in the music, measured in the sound.
//
// The real player thread and synthesizer render through FluidSynth's file
// driver (48 kHz, 480-frame periods: 10 ms) into a WAV file while a song
// plays a legato line of piano notes, a new note every 10 ms. Halfway the
// synthesizer switches to a second bank (by default a second name of the
// system's bank, so that a whole bank of the same size is loaded), and a
// second later back to the first, each as the Options menu does it. For each
// switch the benchmark prints the wall time of the call and the longest
// silence in the sound around it; for comparison, the longest silence of a
// stretch without a switch.
//
// Usage: BankSwitchBench [BANK]
#include "control/StripControl.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"
#include "support/WavFile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 48000;
constexpr int64_t Ms = 1000000; // nanoseconds

// Ticks of 1 ms: 480 per quarter at 480,000 µs per quarter.
void MakeLegatoLine(int seconds) {
    MidiModelInitialisation();
    int n = 0;
    auto add = [&](int64_t delta, TMidiShortMessage m) {
        Song().MidiEvents[n] = m;
        Song().MidiEventDelta[n++] = delta;
    };
    add(0, MakeShortMessage(0xC0, 0));
    const int notes = seconds * 100;
    for (int i = 0; i < notes; ++i) {
        add(i == 0 ? 0 : 10, MakeShortMessage(0x80, uint8_t(60 + (i + 11) % 12), 0));
        add(0, MakeShortMessage(0x90, uint8_t(60 + i % 12), 90));
    }
    add(10, MakeShortMessage(0x80, uint8_t(60 + (notes - 1) % 12), 0));
    Song().MidiEventIndexIn = n;
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += Song().MidiEventDelta[i];
    MidiDeltaTotalIn = total;
    Song().MidiDivision = 480;
    MidiTempo = 480000;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
    }
    MidiTempoProcent = 100;
}

// The longest run of frames quieter than a faint level between two times of
// the sample clock, in milliseconds.
double LongestSilenceMs(const std::vector<int>& levels, int64_t fromNs, int64_t toNs) {
    const auto frame = [](int64_t ns) { return size_t(std::max<int64_t>(ns, 0) * Rate / 1000000000); };
    size_t quiet = 0, longest = 0;
    for (size_t f = frame(fromNs); f < std::min(frame(toNs), levels.size()); ++f) {
        quiet = levels[f] < 300 ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    return double(longest) * 1000 / Rate;
}

} // namespace

int main(int argc, char** argv) {
    const std::string system = DefaultSoundFont();
    if (system.empty()) {
        std::fprintf(stderr, "no General MIDI SoundFont installed\n");
        return 1;
    }
    char pattern[] = "/tmp/velmora-bankswitch-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::string other = argc > 1 ? argv[1] : "";
    if (other.empty()) {
        // Another name of the same file: the synthesizer takes it for another
        // bank and loads it in full. A copy where no link can be made.
        const std::filesystem::path link = dir / "second.sf2";
        std::error_code error;
        std::filesystem::create_hard_link(std::filesystem::canonical(system), link, error);
        if (error)
            std::filesystem::copy_file(system, link);
        other = link.string();
    }
    const std::string wav = (dir / "out.wav").string();
    RenderSynthesizerTo(wav);
    SetSystemState(MidiEmpty);
    MidiPlay::Start();
    for (int i = 0; i < 500 && MidiOutSampleClock() < 0; ++i)
        std::this_thread::sleep_for(10ms);
    MakeLegatoLine(6);
    MidiOutKeepPresets(SongPresets()); // as a load does
    MidiOutWaitUntilKept();
    MidiEventIndexOut = 0;
    MidiDeltaTotalOut = 0;
    MidiFirstNote = true;
    SetSystemState(MidiPlaying);

    struct TSwitch {
        const char* to;
        std::string path;
        int64_t at = 0;
        double callMs = 0;
    } switches[] = {{"second bank", other}, {"first bank", ""}};
    std::this_thread::sleep_for(2s);
    const int64_t calm = MidiOutSampleClock();
    for (TSwitch& s : switches) {
        s.at = MidiOutSampleClock();
        const auto started = std::chrono::steady_clock::now();
        MidiOutReset(s.path.empty() ? nullptr : s.path.c_str());
        s.callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::this_thread::sleep_for(1500ms);
    }
    while (GetSystemState() == MidiPlaying)
        std::this_thread::sleep_for(20ms);
    MidiOutClose();

    const std::vector<int> levels = FrameLevels(ReadWav(wav));
    std::printf("legato piano line, a note every 10 ms, 10 ms audio periods:\n");
    std::printf("  without a switch: longest silence %.1f ms\n", LongestSilenceMs(levels, calm - 1000 * Ms, calm));
    for (const TSwitch& s : switches)
        std::printf("  switch to the %s: call %.0f ms, longest silence %.1f ms\n", s.to, s.callMs,
                    LongestSilenceMs(levels, s.at - 100 * Ms, s.at + int64_t(s.callMs * 1e6) + 500 * Ms));
    std::filesystem::remove_all(dir);
    return 0;
}
