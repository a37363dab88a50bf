// Reading the 16-bit PCM WAV files that FluidSynth's file driver writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Walks the chunks of a RIFF file to collect its format and interleaved samples, then reduces them
// to one peak level per frame. A file that can't be opened or isn't RIFF/WAVE gives a default TWav
// with zero channels and no samples.
struct TWav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples; // all channels, interleaved
};

inline TWav ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TWav wav;
    if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return wav;
    // Copied bytewise because a chunk field may be unaligned; the value is read in the host's byte
    // order.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, &bytes[at], 2);
        return v;
    };
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 16 <= bytes.size()) {
            wav.channels = u16(at + 10);
            wav.rate = int(u32(at + 12));
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // The declared size is capped at the bytes present: a chunk claiming 1000 with 100
            // left gives 50 samples.
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            wav.samples.resize(n);
            std::memcpy(wav.samples.data(), &bytes[at + 8], n * 2);
        }
        // Chunks are padded to even length, so a size of 5 advances 14 bytes.
        at += 8 + size + (size & 1);
    }
    return wav;
}

// The loudest channel of each frame.
inline std::vector<int> FrameLevels(const TWav& wav) {
    // Zero channels count as one, which avoids dividing by zero.
    const size_t channels = size_t(std::max(wav.channels, 1));
    // Samples after the last whole frame are dropped. Levels are ints because the magnitude of
    // -32768 doesn't fit in int16_t.
    std::vector<int> levels(wav.samples.size() / channels);
    for (size_t f = 0; f < levels.size(); ++f)
        for (size_t c = 0; c < channels; ++c)
            levels[f] = std::max(levels[f], std::abs(int(wav.samples[f * channels + c])));
    return levels;
}

// Makes the synthesizer, once created, render through the file driver into
// path: 48 kHz, 10 ms periods, no reverb or chorus.
inline void RenderSynthesizerTo(const std::string& path) {
    // Replaces any earlier value and stays set for the rest of the process.
    setenv("VELMORA_SYNTH_SETTINGS",
           ("audio.driver=file;synth.sample-rate=48000;audio.period-size=480;synth.reverb.active=0;"
            "synth.chorus.active=0;audio.file.name=" +
            path)
               .c_str(),
           1);
}
