// The real player thread and FluidSynth, rendering to a WAV file through the
// file driver: a channel unticked, a level and a pan moved while the song
// plays change the sound at once, notes that already sound and notes handed
// ahead to the synthesizer included.
#include "control/StripControl.h"
#include "control/Transport.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"
#include "support/ChannelChangeSong.h"
#include "support/RenderedPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int64_t Ms = 1000000;

TEST(ChannelChanges, AMuteALevelAndAPanChangeTheSoundAtOnce) {
    if (DefaultSoundFont().empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-changes-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path wav = dir / "out.wav";
    ASSERT_GE(StartPlayerRenderingTo(wav.string()), 0) << "the synthesizer offers no sample clock";

    LoadChannelChangeSong(6);
    MidiOutKeepPresets(SongPresets()); // the organ in memory before it plays
    MidiOutWaitUntilKept();
    SetSystemState(MidiUp);
    TransportPlay();
    // Each change 600 ms after the one before, at a time of the sample clock.
    const std::function<void()> changes[] = {
        [] { StripChecked(2, false); },                 // the right side falls silent
        [] { StripChecked(2, true); },                  // its next notes sound
        [] { MixerLevelMoved(1, 0); },                  // the left side falls silent
        [] { MixerLevelMoved(1, 64); },                 // the chord that sounds comes back
        [] { StripPanMoved(1, 127, Song().MidiData); }, // the chord moves to the right
    };
    int64_t at[std::size(changes) + 1];
    std::this_thread::sleep_for(1s);
    for (size_t i = 0; i < std::size(changes); ++i) {
        at[i] = MidiOutSampleClock();
        changes[i]();
        std::this_thread::sleep_for(600ms);
    }
    at[std::size(changes)] = MidiOutSampleClock();
    TransportStop();
    std::this_thread::sleep_for(200ms);
    MidiOutClose();

    const TWav read = ReadWav(wav.string());
    ASSERT_EQ(read.channels, 2);
    const std::vector<int> left = SideLevels(read, 0), right = SideLevels(read, 1);
    // Loud before a change and quiet after it: below an eighth of the level
    // before. The synthesizer renders ahead of its clock, the more so on a
    // busy machine: the 40 ms before a call and the first 80 ms after it are
    // left out, and the last 20 ms before the next.
    const auto before = [&](const std::vector<int>& side, size_t i) {
        return SideLoudest(side, at[i] - 300 * Ms, at[i] - 40 * Ms);
    };
    const auto after = [&](const std::vector<int>& side, size_t i) {
        return SideLoudest(side, at[i] + 80 * Ms, at[i + 1] - 20 * Ms);
    };
    const auto lowest = [&](const std::vector<int>& side, size_t i) {
        // The quietest 20 ms stretch after the change: a side that sounds
        // has no gap.
        int quietest = INT32_MAX;
        for (int64_t t = at[i] + 80 * Ms; t + 40 * Ms <= at[i + 1]; t += 10 * Ms)
            quietest = std::min(quietest, SideLoudest(side, t, t + 20 * Ms));
        return quietest;
    };
    ASSERT_GT(before(right, 0), 1000) << "channel 2 sounded";
    EXPECT_LT(after(right, 0), before(right, 0) / 8) << "unticked: silent at once";
    EXPECT_GT(lowest(right, 1), before(right, 0) / 4) << "ticked again: its next notes sound";
    ASSERT_GT(before(left, 2), 1000) << "channel 1 sounded";
    EXPECT_LT(after(left, 2), before(left, 2) / 8) << "level 0: the sounding chord falls silent";
    EXPECT_GT(lowest(left, 3), before(left, 2) / 2) << "level 64: the sounding chord is back";
    EXPECT_LT(after(left, 4), before(left, 4) / 8) << "panned right: the chord leaves the left side";
    EXPECT_GT(after(right, 4), before(right, 2) * 5 / 4) << "and the right side has it besides channel 2";
    std::filesystem::remove_all(dir);
}

} // namespace
