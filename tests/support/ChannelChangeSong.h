// A song to hear channel changes in, for the tests and the benchmark that
// render the real player into a WAV file: channel 1 holds organ chords on
// the left, channel 2 plays a stream of short organ notes on the right (a
// note on every 20 ms, each 60 ms long), so that at any time notes of
// channel 2 are sounding and others are handed ahead to the synthesizer.
// Each side of the sound then tells what one channel does.
#pragma once

#include "model/UnitMidiDefinitions.h"
#include "support/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

constexpr int64_t ChannelChangeTickMs = 5; // division 96, 480000 µs per quarter

inline void LoadChannelChangeSong(int seconds) {
    MidiModelInitialisation();
    std::vector<std::pair<int64_t, TMidiShortMessage>> events; // tick, message
    const int64_t end = seconds * 1000 / ChannelChangeTickMs;
    for (uint8_t c = 0; c < 2; ++c) {
        events.push_back({0, MakeShortMessage(uint8_t(0xC0 + c), 19)}); // church organ: one sample, no stereo
        events.push_back({0, MakeShortMessage(uint8_t(0xB0 + c), 10, c == 0 ? 0 : 127)}); // left, right
    }
    for (int64_t t = 0; t + 400 <= end; t += 400) // chords of 2 s, struck anew
        for (uint8_t key : {48, 55, 60}) {
            events.push_back({t, MakeShortMessage(0x90, key, 100)});
            events.push_back({t + 398, MakeShortMessage(0x80, key, 0)});
        }
    for (int64_t t = 0, i = 0; t + 12 <= end; t += 4, ++i) {
        const uint8_t key = uint8_t(67 + (i % 3) * 5);
        events.push_back({t, MakeShortMessage(0x91, key, 100)});
        events.push_back({t + 12, MakeShortMessage(0x81, key, 0)});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int64_t last = 0, total = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        Song().MidiEvents[int32_t(i)] = events[i].second;
        Song().MidiEventDelta[int32_t(i)] = events[i].first - last;
        total += events[i].first - last;
        last = events[i].first;
    }
    Song().MidiEventIndexIn = int32_t(events.size());
    MidiDeltaTotalIn = total;
    Song().MidiDivision = 96;
    MidiTempo = 480000;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
        MidiDataMixer[ch] = 64;
    }
    MidiDataMixer[0] = 64;
    MidiTempoProcent = 100;
}

// The level of one side (0 left, 1 right) in windows of 2 ms: the loudest
// sample of each.
constexpr int SideWindowMs = 2;
inline std::vector<int> SideLevels(const TWav& wav, int side) {
    const size_t channels = size_t(std::max(wav.channels, 1));
    const size_t frames = wav.samples.size() / channels, window = size_t(std::max(wav.rate, 1)) * SideWindowMs / 1000;
    std::vector<int> levels(frames / std::max<size_t>(window, 1));
    for (size_t f = 0; f < levels.size() * window; ++f) {
        const size_t at = f * channels + std::min<size_t>(size_t(side), channels - 1);
        levels[f / window] = std::max(levels[f / window], std::abs(int(wav.samples[at])));
    }
    return levels;
}

// The loudest window of a side between two times of the sample clock (ns).
inline int SideLoudest(const std::vector<int>& levels, int64_t fromNs, int64_t toNs) {
    const auto window = [](int64_t ns) { return size_t(std::max<int64_t>(ns, 0) / (SideWindowMs * 1000000)); };
    int loudest = 0;
    for (size_t w = window(fromNs); w < std::min(window(toNs), levels.size()); ++w)
        loudest = std::max(loudest, levels[w]);
    return loudest;
}
