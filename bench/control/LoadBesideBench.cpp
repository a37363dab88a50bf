// A load beside the window, as the status timer drives it: a song plays
// (the real player thread, its output captured) while the window thread
// ticks the load step every 10 ms and another song loads on its own thread.
//   LoadBesideBench [SONG...]
// Without songs it loads generated MIDI files of 10 MB and 100 MB (eight
// tracks of notes, controllers, tempo changes and lyrics). For each it
// prints the load's time on its thread, the longest tick of the window
// thread while the load ran, the window thread's take-up at the end
// (silencing, publishing, options), and the time from Cancel to the end of
// a load that runs.
#include "control/SongControl.h"
#include "control/Transport.h"
#include "playback/CaptureSink.h"
#include "playback/UnitMidiPlay.h"
#include "support/SmfBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// About size bytes: eight tracks of notes with controllers, a tempo change
// every 64 notes and a lyric every 16.
Bytes GeneratedSong(size_t size) {
    const int tracks = 8;
    const size_t perTrack = size / tracks;
    Bytes file = Header(1, tracks, 480);
    for (int t = 0; t < tracks; ++t) {
        Bytes events;
        events.reserve(perTrack + 64);
        const uint8_t ch = uint8_t(t);
        for (int n = 0; events.size() < perTrack; ++n) {
            if (t == 0 && n % 64 == 0) {
                const uint32_t tempo = 400000 + uint32_t(n % 1000) * 100;
                events.insert(events.end(),
                              {0x00, 0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
            }
            if (t == 1 && n % 16 == 0)
                events.insert(events.end(), {0x00, 0xFF, 0x05, 0x02, 'l', 'a'});
            events.insert(events.end(), {0x00, uint8_t(0xB0 | ch), 7, uint8_t(n % 128)});
            events.insert(events.end(), {0x00, uint8_t(0x90 | ch), uint8_t(40 + n % 48), 100});
            events.insert(events.end(), {0x3C, uint8_t(0x80 | ch), uint8_t(40 + n % 48), 0});
        }
        file = file + Track(events);
    }
    return file;
}

struct TFigures {
    double Load = 0, LongestTick = 0, TakeUp = 0;
    int Ticks = 0;
};

// Asks for path while the song plays and ticks until the load has ended;
// cancelAfterMs >= 0 cancels it that long after its start.
TFigures LoadBeside(TSongLoader& loader, const std::string& path, double cancelAfterMs, TLoadStep& last) {
    TFigures f;
    FileName = path;
    RequestSongLoad();
    const auto start = Clock::now();
    bool cancelled = false;
    for (;;) {
        const auto t0 = Clock::now();
        last = LoadRequestedSong(loader);
        const auto t1 = Clock::now();
        ++f.Ticks;
        if (!last.Running) {
            f.TakeUp = Ms(t1 - t0);
            f.Load = Ms(t0 - start);
            break;
        }
        f.LongestTick = std::max(f.LongestTick, Ms(t1 - t0));
        if (cancelAfterMs >= 0 && !cancelled && Ms(t1 - start) >= cancelAfterMs) {
            CancelLoad();
            cancelled = true;
            f.Load = 0;
        }
        std::this_thread::sleep_for(10ms);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    static TCaptureSink sink;
    MidiPlay::Start();
    char tmpl[] = "/tmp/velmora-beside-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    std::vector<std::string> songs(argv + 1, argv + argc);
    if (songs.empty())
        for (const size_t mb : {10, 100}) {
            const std::string path = (dir / ("generated-" + std::to_string(mb) + "mb.mid")).string();
            WriteFile(path, GeneratedSong(mb << 20));
            songs.push_back(path);
        }

    auto loader = std::make_unique<TSongLoader>();
    const std::string playing = (dir / "playing.mid").string();
    WriteFile(playing, Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96 * 100000, {0x80, 60, 0})));
    LoadSong(*loader, playing);
    SetSystemState(MidiUp);
    for (const std::string& song : songs) {
        const auto bytes = std::filesystem::file_size(song);
        // The song that plays while each load runs.
        TLoadStep step;
        LoadBeside(*loader, playing, -1, step);
        TransportPlay();
        const TFigures whole = LoadBeside(*loader, song, -1, step);
        const int32_t events = Song().MidiEventIndexIn.load();
        LoadBeside(*loader, playing, -1, step);
        TransportPlay();
        // Cancelled after a third of its load (at least 50 ms).
        const double at = std::max(50.0, whole.Load / 3);
        const auto before = Clock::now();
        FileName = song;
        RequestSongLoad();
        TLoadStep run = LoadRequestedSong(*loader);
        while (Ms(Clock::now() - before) < at) {
            std::this_thread::sleep_for(1ms);
            run = LoadRequestedSong(*loader);
        }
        const auto cancelled = Clock::now();
        CancelLoad();
        while (SongLoadRunning()) {
            WaitForSongLoad();
            run = LoadRequestedSong(*loader);
        }
        const double cancelMs = Ms(Clock::now() - cancelled);
        std::printf("%s: %.1f MB, %d events; load %.0f ms beside playback (%d ticks, longest tick %.2f ms, "
                    "take-up on the window thread %.1f ms); cancel after %.0f ms ends the load in %.1f ms "
                    "(cancelled %d, the song that played still up %d)\n",
                    std::filesystem::path(song).filename().c_str(), double(bytes) / (1 << 20), events, whole.Load,
                    whole.Ticks, whole.LongestTick, whole.TakeUp, at, cancelMs, int(run.Cancelled),
                    int(GetSystemState() == MidiPlaying));
        TransportStop();
    }
    std::filesystem::remove_all(dir);
    EndProgram(0);
}
