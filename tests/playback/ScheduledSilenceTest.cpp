// The real player thread and FluidSynth, rendering to a WAV file through the
// file driver: the messages handed over ahead of time on the sample clock
// fall silent at once when the window thread pauses or jumps.
#include "control/Transport.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"
#include "support/RenderedPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 48000;

// The loudest frame between two times of the sample clock (nanoseconds).
int Loudest(const std::vector<int>& levels, int64_t fromNs, int64_t toNs) {
    const auto frame = [](int64_t ns) { return size_t(std::max<int64_t>(ns, 0) * Rate / 1000000000); };
    int loudest = 0;
    for (size_t f = frame(fromNs); f < std::min(frame(toNs), levels.size()); ++f)
        loudest = std::max(loudest, levels[f]);
    return loudest;
}

// Piano chords every 250 ms for three seconds with the sustain pedal down,
// then two and a half seconds of volume changes alone, and a last note: a
// note off alone silences nothing here. (A jump plays the first event after
// its place at once, so the stretch after the chords holds events that do
// not sound.)
void LoadSustainedSong() {
    MidiModelInitialisation();
    int n = 0;
    auto add = [&](TMidiShortMessage m, int64_t delta) {
        Song().MidiEvents[n] = m;
        Song().MidiEventDelta[n++] = delta;
    };
    add(MakeShortMessage(0xC0, 0), 0);
    add(MakeShortMessage(0xB0, 64, 127), 0);
    for (int i = 0; i < 12; ++i) {
        for (uint8_t key : {48, 55, 64})
            add(MakeShortMessage(0x90, uint8_t(key + i % 5), 100), 0);
        for (uint8_t key : {48, 55, 64})
            add(MakeShortMessage(0x80, uint8_t(key + i % 5), 0), key == 48 ? 48 : 0);
    }
    for (int i = 0; i < 10; ++i)
        add(MakeShortMessage(0xB0, 7, 100), 48);
    add(MakeShortMessage(0x90, 72, 100), 0);
    add(MakeShortMessage(0x80, 72, 0), 48);
    Song().MidiEventIndexIn = n;
    Song().MidiDivision = 96;
    MidiTempo = 500000; // 250 ms per 48 ticks
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
    }
    MidiTempoProcent = 100;
}

TEST(ScheduledPlayback, APauseAndAJumpSilenceWhatWasHandedOverAtOnce) {
    if (DefaultSoundFont().empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-silence-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path wav = dir / "out.wav";
    ASSERT_GE(StartPlayerRenderingTo(wav.string()), 0) << "the synthesizer offers no sample clock";

    LoadSustainedSong();
    TransportPlay();
    std::this_thread::sleep_for(1s);
    const int64_t paused = MidiOutSampleClock();
    TransportPause();
    std::this_thread::sleep_for(800ms);

    TransportPlay(); // on from the pause
    std::this_thread::sleep_for(700ms);
    const int64_t jumped = MidiOutSampleClock();
    ASSERT_TRUE(TransportSeek(139, 200)); // among the volume changes, 1.5 s before the last note
    std::this_thread::sleep_for(1s);
    TransportStop();
    std::this_thread::sleep_for(200ms);
    MidiOutClose();

    const std::vector<int> levels = FrameLevels(ReadWav(wav.string()));
    ASSERT_GT(levels.size(), size_t(Rate) * 3);
    constexpr int64_t Ms = 1000000;
    EXPECT_GT(Loudest(levels, paused - 300 * Ms, paused), 1000) << "the song sounded before the pause";
    EXPECT_LT(Loudest(levels, paused + 30 * Ms, paused + 750 * Ms), 100) << "silent during the pause";
    EXPECT_GT(Loudest(levels, jumped - 300 * Ms, jumped), 1000) << "the song sounded again before the jump";
    EXPECT_LT(Loudest(levels, jumped + 30 * Ms, jumped + 900 * Ms), 100) << "silent after the jump";
    std::filesystem::remove_all(dir);
}

} // namespace
