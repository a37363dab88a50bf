// From a file on disk to sound: the loader loads a song, the player thread
// plays it through FluidSynth, and FluidSynth's file driver writes the sound
// to a WAV file.
#include "load/SongLoader.h"
#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"
#include "support/SmfBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Reads a 16-bit PCM WAV file: its samples, all channels interleaved.
std::vector<int16_t> WavSamples(const std::filesystem::path& path, int& channels, int& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &bytes[at], 4); return v; };
    auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, &bytes[at], 2); return v; };
    std::vector<int16_t> samples;
    if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return samples;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            channels = u16(at + 10);
            rate = int(u32(at + 12));
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(n);
            std::memcpy(samples.data(), &bytes[at + 8], n * 2);
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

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

    SetSystemState(MidiStarting);
    FileName = song;
    auto loader = std::make_unique<TSongLoader>();
    loader->OpenFile(song);
    ASSERT_EQ(Errors, 0);
    ASSERT_EQ(MidiEventIndexIn, 2 + 8 * 2 + 1); // tempos, program, notes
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

    int channels = 0, rate = 0;
    const std::vector<int16_t> samples = WavSamples(wav, channels, rate);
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
