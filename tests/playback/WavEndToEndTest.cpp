// From a file on disk to sound: the loader loads a song, the player thread
// plays it through FluidSynth, and FluidSynth's file driver writes the sound
// to a WAV file.
#include "control/SongControl.h"
#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"
#include "support/SmfBytes.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(PlaybackEndToEnd, ASongPlaysIntoAWavFileOfAboutItsLength) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-wav-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path wav = dir / "out.wav";
    setenv("VELMORA_SYNTH_SETTINGS", ("audio.driver=file;audio.file.name=" + wav.string()).c_str(), 1);

    // Four eighths at 120 per minute (1 s), then twice as fast (0.5 s).
    Bytes events = Ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + Ev(0, {0xC0, 0});
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            events = events + Ev(0, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});
        events = events + Ev(0, {0x90, uint8_t(60 + i), 100}) + Ev(48, {0x80, uint8_t(60 + i), 0});
    }
    const std::string song = (dir / "song.mid").string();
    WriteFile(song, Header(0, 1, 96) + Track(events));

    auto loader = std::make_unique<TSongLoader>();
    LoadSong(*loader, song);
    ASSERT_EQ(Errors, 0);
    ASSERT_EQ(Song().MidiEventIndexIn, 2 + 8 * 2 + 1); // tempos, program, notes
    for (int ch = 1; ch <= MidiChannels; ++ch)
        MidiDataChecked[ch] = true;
    MidiTempoProcent = 100;
    MidiEventIndexOut = 0;
    MidiFirstNote = true;
    SetSystemState(MidiPlaying);
    MidiPlay::Start();

    for (int i = 0; i < 1000 && GetSystemState() != MidiUp; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(GetSystemState(), MidiUp) << "the song did not end";
    MidiOutClose();

    const TWav read = ReadWav(wav.string());
    const int channels = read.channels, rate = read.rate;
    const std::vector<int16_t>& samples = read.samples;
    ASSERT_GT(channels, 0);
    ASSERT_GT(rate, 0);
    const double seconds = double(samples.size()) / channels / rate;
    // The song lasts 1.5 s; the output also holds the quiet start-up.
    EXPECT_GT(seconds, 1.4);
    EXPECT_LT(seconds, 5.0);
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 1000);
    std::filesystem::remove_all(dir);
}

} // namespace
