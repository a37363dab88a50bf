// Loads the largest song the loader takes: a 399999-byte format 1 file of 16
// tracks holding 100000 channel events. Reports the median time of the whole
// load (file read, decode, merge) and of the decode and the merge alone; then
// the whole load of a song of the same size that is all SysEx messages.
#include "load/SongLoader.h"
#include "support/SmfBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

Bytes LargestSong() {
    const int tracks = 16, perTrack = 6250; // 100000 events
    std::vector<Bytes> bodies;
    size_t size = 14;
    for (int t = 0; t < tracks; ++t) {
        Bytes body = Ev(0, {uint8_t(0x90 | t), 60, 100});
        for (int i = 1; i < perTrack; ++i) {
            body.push_back(uint8_t(1 + (i * 7 + t) % 100)); // delta
            body.push_back(uint8_t(40 + i % 40));
            body.push_back(uint8_t(i % 2 ? 0 : 90));
        }
        bodies.push_back(body);
        size += 8 + body.size() + 4;
    }
    // Pad to 399999 bytes with text events spread over the tracks.
    size_t pad = 399999 - size;
    for (int t = 0; t < tracks && pad > 0; ++t) {
        size_t share = std::min(pad, size_t(65535 / 2));
        if (pad - share < 8)
            share = pad;
        size_t text = share - 3; // delta, FF, 01, then the length and the text
        while (1 + 2 + Vlq(text).size() + text > share)
            --text;
        bodies[size_t(t)] = bodies[size_t(t)] + Meta(0, 0x01, std::string(text, 'x'));
        pad -= share;
    }
    Bytes song = Header(1, tracks, 480);
    for (const Bytes& b : bodies)
        song = song + Track(b);
    return song;
}

// A 399999-byte format 1 file of 16 tracks that is SysEx throughout: GS
// parameter messages of 14 bytes (as a GS or XG song sets up its parts),
// each with a delta, about 23,500 in all: what the SysEx pool costs.
Bytes SysExSong() {
    const int tracks = 16;
    const Bytes message = {0xF0, 0x0E, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11,
                           0x15, 0x01, 0x19, 0x00, 0x00, 0x00, 0x00, 0xF7}; // 14 bytes after the length
    const size_t perEvent = 1 + message.size();
    const size_t room = 399999 - 14 - size_t(tracks) * (8 + 4);
    std::vector<Bytes> bodies(tracks);
    size_t used = 0;
    for (int t = 0; used + perEvent <= room; t = (t + 1) % tracks, used += perEvent) {
        bodies[size_t(t)].push_back(1);
        bodies[size_t(t)].insert(bodies[size_t(t)].end(), message.begin(), message.end());
    }
    // The bytes left over: a text event in the first track.
    if (room - used >= 4)
        bodies[0] = bodies[0] + Meta(0, 0x01, std::string(room - used - 4, 'x'));
    Bytes song = Header(1, tracks, 480);
    for (const Bytes& b : bodies)
        song = song + Track(b);
    return song;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main() {
    const Bytes song = LargestSong();
    const std::string path = "/tmp/velmora-bench-largest.mid";
    WriteFile(path, song);
    auto loader = std::make_unique<TSongLoader>();
    TMidiFileReader& decoder = loader->Decoder;

    std::vector<double> load, decode, merge;
    for (int run = 0; run < 25; ++run) {
        auto t0 = Clock::now();
        loader->OpenFile(path);
        load.push_back(Ms(Clock::now() - t0));

        // The decode and the merge alone, on the image now in memory: a
        // fresh song takes the image over, and a fresh decoder reads it.
        TMidiData image = std::move(Song().MidiData);
        MidiModelInitialisation();
        Song().MidiData = std::move(image);
        decoder = TMidiFileReader{};
        auto t1 = Clock::now();
        decoder.DecodeImage();
        auto t2 = Clock::now();
        MixTracks();
        auto t3 = Clock::now();
        decode.push_back(Ms(t2 - t1));
        merge.push_back(Ms(t3 - t2));
    }
    std::printf("song: %zu bytes, %d tracks, %d events merged, errors %lld\n", song.size(), 16,
                Song().MidiEventIndexIn.load(), (long long)Errors);
    std::printf("full load (read, decode, merge): median %.2f ms\n", Median(load));
    std::printf("decode: median %.2f ms\n", Median(decode));
    std::printf("merge:  median %.2f ms\n", Median(merge));
    const bool largestLoaded = Song().MidiEventIndexIn == 100000 && Errors == 0;

    const Bytes sysex = SysExSong();
    WriteFile(path, sysex);
    std::vector<double> sysexLoad;
    for (int run = 0; run < 25; ++run) {
        auto t0 = Clock::now();
        loader->OpenFile(path);
        sysexLoad.push_back(Ms(Clock::now() - t0));
    }
    size_t poolBytes = 0;
    for (const std::string& m : Song().MidiSysEx)
        poolBytes += m.size();
    std::printf("SysEx song: %zu bytes, %zu messages (%zu bytes in the pool), errors %lld\n", sysex.size(),
                Song().MidiSysEx.size() - 1, poolBytes, (long long)Errors);
    std::printf("full load of the SysEx song: median %.2f ms\n", Median(sysexLoad));
    std::remove(path.c_str());
    return largestLoaded && Errors == 0 && sysex.size() == 399999 ? 0 : 1;
}
