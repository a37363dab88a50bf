// Builds Standard MIDI File bytes for test fixtures.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Seven bits per byte, most significant group first, with the high bit set on every byte but the
// last: 200 becomes 0x81 0x48. The last byte is made before the loop, so zero still gives one
// byte.
inline Bytes Vlq(uint64_t n) {
    Bytes out{uint8_t(n & 0x7F)};
    while (n >>= 7)
        out.insert(out.begin(), uint8_t((n & 0x7F) | 0x80));
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Big-endian, keeping the low n bytes and dropping higher bits: Be(480, 2) gives 0x01 0xE0.
inline Bytes Be(uint64_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

inline Bytes Header(int format, int tracks, int division) {
    return Bytes{'M', 'T', 'h', 'd'} + Be(6, 4) + Be(format, 2) + Be(tracks, 2) + Be(division, 2);
}

// A track chunk around the given events; the end of track is appended.
inline Bytes Track(const Bytes& events, bool endOfTrack = true) {
    Bytes body = events;
    if (endOfTrack)
        body = body + Bytes{0x00, 0xFF, 0x2F, 0x00};
    // The length is taken after the end of track is appended, so it counts those four bytes too.
    return Bytes{'M', 'T', 'r', 'k'} + Be(body.size(), 4) + body;
}

inline Bytes Meta(uint64_t delta, uint8_t type, const std::string& text) {
    return Vlq(delta) + Bytes{0xFF, type} + Vlq(text.size()) + Bytes(text.begin(), text.end());
}

// The message must carry its own status byte.
inline Bytes Ev(uint64_t delta, Bytes message) { return Vlq(delta) + message; }

// count bytes of noise, the same for the same seed: no MIDI file.
inline Bytes Noise(int count, uint32_t seed) {
    Bytes noise;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        noise.push_back(uint8_t(seed >> 16));
    }
    return noise;
}

// A format 0 song of count short notes (twice as many events, six bytes a
// note in running status) after the events first: a large song, quickly made.
inline Bytes ManyNotes(int count, const Bytes& first = {}) {
    Bytes events = first + Ev(0, {0x90, 60, 100});
    events.reserve(events.size() + size_t(count) * 6);
    for (int i = 0; i < count; ++i)
        events.insert(events.end(), {0x01, 60, 0, 0x00, 60, 100});
    return Header(0, 1, 96) + Track(events);
}

inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}
