// Songs far beyond the old fixed tables (400000 bytes, 100001 events, 128
// tracks, 255 tempo changes, 5000 texts): each is generated in a temporary
// folder, loaded as a user opens it and played into the test log, and every
// note reaches the log, in the order of its time and track.
#include "CaptureSink.h"
#include "control/SongControl.h"
#include "playback/UnitMidiPlay.h"
#include "support/RecordingWindow.h"
#include "support/SmfBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <utility>

#include <unistd.h>

namespace {

// A generated song: its tracks' bytes and the note-ons it holds, each with
// its absolute tick and its track.
struct TGenerated {
    Bytes file;
    std::vector<std::tuple<int64_t, int, uint32_t>> notes; // tick, track, message
};

class TSongBuilder {
public:
    // Adds a track whose events come from fill(track, add): add(delta, bytes).
    template <class Fill> void AddTrack(Fill&& fill) {
        Bytes body;
        int64_t tick = 0;
        const int track = int(tracks_.size()) + 1;
        auto add = [&](uint64_t delta, const Bytes& message) {
            const Bytes vlq = Vlq(delta);
            body.insert(body.end(), vlq.begin(), vlq.end());
            body.insert(body.end(), message.begin(), message.end());
            tick += int64_t(delta);
            if ((message[0] & 0xF0) == 0x90 && message.size() == 3 && message[2] > 0)
                notes_.emplace_back(tick, track,
                                    uint32_t(message[0]) | (uint32_t(message[1]) << 8) | (uint32_t(message[2]) << 16));
        };
        fill(track, add);
        tracks_.push_back(Track(body));
    }
    TGenerated Build(int format) {
        TGenerated g;
        g.file = Header(format, int(tracks_.size()), 96);
        for (const Bytes& t : tracks_)
            g.file.insert(g.file.end(), t.begin(), t.end());
        // The merge plays equal times in the order of the tracks.
        g.notes = notes_;
        std::stable_sort(g.notes.begin(), g.notes.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        return g;
    }

private:
    std::vector<Bytes> tracks_;
    std::vector<std::tuple<int64_t, int, uint32_t>> notes_;
};

Bytes Note(int ch, int key, int velocity) { return {uint8_t(0x90 + ch), uint8_t(key), uint8_t(velocity)}; }

// Bars of notes on channel ch: count note pairs, each a tick long.
template <class Add> void Notes(Add& add, int ch, int count, int salt = 0) {
    for (int i = 0; i < count; ++i) {
        add(1, Note(ch, 30 + (i * 7 + salt) % 70, 1 + (i + salt) % 126));
        add(1, Note(ch, 30 + (i * 7 + salt) % 70, 0));
    }
}

TGenerated MegabyteSong() {
    TSongBuilder b;
    for (int t = 0; t < 8; ++t)
        b.AddTrack([&](int, auto& add) { Notes(add, t, 16500, t); });
    return b.Build(1);
}

TGenerated ThousandTempoChanges() {
    TSongBuilder b;
    b.AddTrack([](int, auto& add) {
        for (int i = 0; i < 1000; ++i) {
            const uint32_t us = 400000 + uint32_t(i) * 100;
            add(i ? 2 : 0, Bytes{0xFF, 0x51, 3, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
        }
    });
    b.AddTrack([](int, auto& add) { Notes(add, 0, 1000); });
    return b.Build(1);
}

TGenerated SixThousandSyllables() {
    TSongBuilder b;
    b.AddTrack([](int, auto& add) {
        for (int i = 0; i < 6000; ++i) {
            const std::string syllable = (i % 8 == 0 ? "/la" : "la") + std::to_string(i) + " ";
            add(0, Bytes{0xFF, 0x05} + Vlq(syllable.size()) + Bytes(syllable.begin(), syllable.end()));
            add(1, Note(0, 60 + i % 12, 90));
            add(1, Note(0, 60 + i % 12, 0));
        }
    });
    return b.Build(0);
}

TGenerated ThreeHundredTracks() {
    TSongBuilder b;
    for (int t = 0; t < 300; ++t)
        b.AddTrack([&](int, auto& add) { Notes(add, t % 16, 20, t); });
    return b.Build(1);
}

TGenerated TwoHundredThousandEvents() {
    TSongBuilder b;
    b.AddTrack([](int, auto& add) { Notes(add, 0, 100000); });
    return b.Build(0);
}

class LargeSongs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("velmora-large-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        MidiTest = false;
        MidiShallClose = false;
        TimeSpan = savedSpan;
        SetSystemState(MidiUp);
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(dir);
    }

    // Loads the song and plays it into the test log on this thread: the
    // note-ons the log holds, in order.
    std::vector<uint32_t> PlayIntoTheLog(const std::string& name, const Bytes& file, RecordingWindow& window) {
        const std::string path = (dir / name).string();
        WriteFile(path, file);
        auto loader = std::make_unique<TSongLoader>();
        const TSongLoad load = LoadSong(*loader, path);
        EXPECT_EQ(load.Outcome, TLoadOutcome::Loaded);
        EXPECT_TRUE(window.reports.empty()) << window.FirstReport();
        MidiPlaySetTestLogPaths(path, UserProfile);
        MidiTest = true;
        MidiShallClose = false;
        FirstTimeOut = true;
        TimeSpan = int64_t(1) << 40; // one batch: the log waits for no time
        SetSystemState(MidiPlaying);
        for (int i = 0; i < 100000 && (GetSystemState() == MidiPlaying || GetSystemState() == MidiPositioning) &&
                        !MidiShallClose.load();
             ++i)
            MidiOutCallbackFunction(0, 0, 0, 0, 0);
        EXPECT_TRUE(MidiShallClose.load()) << "the song played to its end";
        std::vector<uint32_t> notes;
        std::ifstream in(path + ".testdata");
        for (std::string line; std::getline(in, line);) {
            unsigned value = 0;
            if (std::sscanf(line.c_str(), "Data: %X", &value) == 1 && (value & 0xF0) == 0x90 && (value >> 16) != 0)
                notes.push_back(value);
        }
        return notes;
    }

    std::filesystem::path dir;
    TCaptureSink sink;
    int64_t savedSpan = TimeSpan;
};

TEST_F(LargeSongs, EveryNoteReachesTheTestLogInOrder) {
    struct TCase {
        const char* name;
        TGenerated song;
        int32_t texts, tempos;
    } cases[] = {
        {"megabyte.mid", MegabyteSong(), 0, 0},
        {"tempos.mid", ThousandTempoChanges(), 0, 1000},
        {"syllables.mid", SixThousandSyllables(), 6000, 0},
        {"tracks.mid", ThreeHundredTracks(), 0, 0},
        {"events.mid", TwoHundredThousandEvents(), 0, 0},
    };
    ASSERT_GT(cases[0].song.file.size(), size_t(1) << 20);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow window;
        const std::vector<uint32_t> logged = PlayIntoTheLog(c.name, c.song.file, window);
        EXPECT_EQ(Song().MidiTextIndexIn - 1, c.texts);
        EXPECT_EQ(Song().MidiTempoIndex - 1, c.tempos);
        std::vector<uint32_t> expected;
        for (const auto& [tick, track, message] : c.song.notes)
            expected.push_back(message);
        ASSERT_EQ(logged.size(), expected.size());
        EXPECT_TRUE(logged == expected);
        // The last tempo change holds its own value: slots past 255 are
        // named by two data bytes, and the player took it up.
        if (c.tempos > 0) {
            EXPECT_EQ(std::as_const(Song().MidiTempos)[c.tempos], 400000 + (c.tempos - 1) * 100);
            EXPECT_EQ(MidiTempo.load(), 400000 + (c.tempos - 1) * 100);
        }
    }
}

} // namespace
