// Load time and memory of generated MIDI files of any size.
//   bench_smf_song_size generate BYTES PATH   writes a song of about BYTES bytes
//   bench_smf_song_size load PATH [--row]     loads it as a user opens it
//   bench_smf_song_size phases PATH           the load's steps, one by one
// A generated song is a format 1 file of 16 tracks: a conductor track with a
// tempo change every beat, a melody with a lyric on every note, and 14 parts
// of notes with a controller every eighth note. "load" prints the time of
// the whole load (read, decode, merge), the peak memory of the process before
// and after it, and what the play table takes per event; with --row, as one
// line of tab-separated numbers for song_sizes.sh. "phases" times the load's
// steps one by one.
#include "control/SongControl.h"
#include "model/SongStandard.h"
#include "support/SmfBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

void Append(Bytes& body, uint64_t delta, std::initializer_list<uint8_t> message) {
    const Bytes vlq = Vlq(delta);
    body.insert(body.end(), vlq.begin(), vlq.end());
    body.insert(body.end(), message);
}

Bytes Generate(size_t bytes) {
    constexpr int Tracks = 16;
    std::vector<Bytes> bodies(Tracks);
    size_t size = 14 + Tracks * 12;
    for (int64_t beat = 0; size < bytes; ++beat) {
        // The conductor: one tempo change a beat, a ritardando that repeats.
        const uint32_t us = 400000 + uint32_t(beat % 200) * 1000;
        Append(bodies[0], beat ? 96 : 0, {0xFF, 0x51, 3, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
        // The melody: a syllable and a note each beat.
        const std::string syllable = (beat % 8 == 0 ? "/la" : "la") + std::string(" ");
        Bytes& melody = bodies[1];
        const Bytes text = Vlq(0) + Bytes{0xFF, 0x05, uint8_t(syllable.size())};
        melody.insert(melody.end(), text.begin(), text.end());
        melody.insert(melody.end(), syllable.begin(), syllable.end());
        Append(melody, 0, {0x90, uint8_t(60 + beat % 12), 100});
        Append(melody, 90, {0x80, uint8_t(60 + beat % 12), 0});
        Append(melody, 6, {0xFF, 0x01, 0}); // the rest of the beat
        // The parts: two eighth notes a beat, a controller with the first.
        for (int t = 2; t < Tracks; ++t) {
            const uint8_t ch = uint8_t(t == 10 ? 9 : t % 16);
            Bytes& part = bodies[size_t(t)];
            Append(part, 0, {uint8_t(0xB0 | ch), 11, uint8_t(64 + beat % 64)});
            for (int e = 0; e < 2; ++e) {
                Append(part, 0, {uint8_t(0x90 | ch), uint8_t(36 + (beat * 3 + t + e) % 60), 80});
                Append(part, 48, {uint8_t(0x80 | ch), uint8_t(36 + (beat * 3 + t + e) % 60), 0});
            }
        }
        size = 14 + Tracks * 12;
        for (const Bytes& b : bodies)
            size += b.size();
    }
    Bytes song = Header(1, Tracks, 96);
    for (const Bytes& b : bodies) {
        const Bytes track = Track(b);
        song.insert(song.end(), track.begin(), track.end());
    }
    return song;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// What a table's room takes, and what its entries fill: room no entry took
// is address space only, never touched.
template <class T> size_t Held(const TGrowingTable<T>& table) { return table.capacity() * sizeof(T); }
template <class T> size_t Filled(const TGrowingTable<T>& table) { return table.size() * sizeof(T); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The load's steps one by one, each the median of 9 runs: the whole load,
// then on the image it read the decode, the merge of the tracks and the
// reading of the song's standard.
int Phases(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto loader = std::make_unique<TSongLoader>();
    std::vector<double> load, decode, merge, standard;
    for (int run = 0; run < 9; ++run) {
        const auto t0 = Clock::now();
        loader->OpenFile(path);
        load.push_back(ms(Clock::now() - t0));
        // The image stays: a fresh song takes it over for the steps alone.
        TMidiData image = std::move(Song().MidiData);
        MidiModelInitialisation();
        Song().MidiData = std::move(image);
        loader->Decoder = TMidiFileReader{};
        const auto t1 = Clock::now();
        loader->Decoder.DecodeImage();
        const auto t2 = Clock::now();
        if (Song().MidiData.Header.Format != 0)
            MixTracks();
        const auto t3 = Clock::now();
        ApplySongStandard();
        const auto t4 = Clock::now();
        decode.push_back(ms(t2 - t1));
        merge.push_back(ms(t3 - t2));
        standard.push_back(ms(t4 - t3));
    }
    std::printf("%s: %d events, errors %lld\n", path.c_str(), Song().MidiEventIndexIn.load(), (long long)Errors);
    std::printf("  whole load %.1f ms: decode %.1f ms, merge %.1f ms, standard %.1f ms (medians)\n", Median(load),
                Median(decode), Median(merge), Median(standard));
    return Errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) {
        WriteFile(argv[3], Generate(size_t(std::strtoull(argv[2], nullptr, 10))));
        return 0;
    }
    if (mode == "phases" && argc == 3)
        return Phases(argv[2]);
    const bool row = argc == 4 && std::string(argv[3]) == "--row";
    if (mode != "load" || (argc != 3 && !row)) {
        std::fprintf(stderr, "usage: bench_smf_song_size generate BYTES PATH | load PATH [--row] | phases PATH\n");
        return 2;
    }
    const double before = PeakMegabytes();
    auto loader = std::make_unique<TSongLoader>();
    const auto t0 = std::chrono::steady_clock::now();
    const TSongLoad load = LoadSong(*loader, argv[2]);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const TSong& song = Song();
    const int32_t events = song.MidiEventIndexIn.load();
    const size_t play = Held(song.MidiEvents) + Held(song.MidiEventDelta) + Held(song.MidiTextsIndexNew);
    const size_t filled = Filled(song.MidiEvents) + Filled(song.MidiEventDelta) + Filled(song.MidiTextsIndexNew);
    if (row) {
        // bytes, events, load ms, peak MB before and after, play table bytes an event
        std::printf("%lld\t%d\t%.1f\t%.1f\t%.1f\t%.1f\n", (long long)song.MidiData.Length, events, ms, before,
                    PeakMegabytes(), events > 0 ? double(filled) / events : 0.0);
        return load.Outcome == TLoadOutcome::Loaded && Errors == 0 ? 0 : 1;
    }
    std::printf("%s: %lld bytes, %d events, %d tracks, %d texts, %d tempos, errors %lld\n", argv[2],
                (long long)song.MidiData.Length, events, song.MidiTrackCount, song.MidiTextIndexIn - 1,
                song.MidiTempoIndex - 1, (long long)Errors);
    std::printf("  load %.1f ms; peak memory %.1f MB before, %.1f MB after\n", ms, before, PeakMegabytes());
    if (events > 0)
        std::printf("  play table %.1f bytes an event (%zu bytes filled, %zu held)\n", double(filled) / events, filled,
                    play);
    return load.Outcome == TLoadOutcome::Loaded && Errors == 0 ? 0 : 1;
}
