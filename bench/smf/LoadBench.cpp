// Loads the largest song the loader takes: a 399999-byte format 1 file of 16
// tracks holding 100000 channel events. Reports the median time of the whole
// load (file read, decode, merge) and of the decode and the merge alone.
#include "load/SongLoader.h"
#include "support/SmfBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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

        // The decode and the merge alone, on the image now in memory.
        MidiModelInitialisation();
        decoder.CurrentTrack = 1;
        decoder.CurrentChannel = 0;
        decoder.PendingDelta = 0;
        auto t1 = Clock::now();
        decoder.DecodeImage();
        auto t2 = Clock::now();
        MixTracks();
        auto t3 = Clock::now();
        decode.push_back(Ms(t2 - t1));
        merge.push_back(Ms(t3 - t2));
    }
    std::printf("song: %zu bytes, %d tracks, %d events merged, errors %lld\n", song.size(), 16, MidiEventIndexIn.load(),
                (long long)Errors);
    std::printf("full load (read, decode, merge): median %.2f ms\n", Median(load));
    std::printf("decode: median %.2f ms\n", Median(decode));
    std::printf("merge:  median %.2f ms\n", Median(merge));
    std::remove(path.c_str());
    return MidiEventIndexIn == 100000 && Errors == 0 ? 0 : 1;
}
