// Loads fixture songs from a temporary folder through the real loader.
#pragma once

#include "control/SongControl.h"
#include "model/ChannelStrip.h"
#include "support/RecordingWindow.h"
#include "support/SmfBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// Gives a test a fresh temporary folder, a loader and a window that records what is reported. Load
// writes the bytes to a file there and passes its path to Open, which swaps in a new window and
// runs the loader. Results land in the shared Song(), which TickOf and Event read, so they
// describe the latest load.
class LoadFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<TSongLoader> loader;
    TLoadOutcome outcome = TLoadOutcome::NothingToDo; // of the last load

    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/velmora-smf-XXXXXX";
        dir = mkdtemp(tmpl);
        loader = std::make_unique<TSongLoader>();
        window = std::make_unique<RecordingWindow>();
    }
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(dir);
    }

    std::string Write(const std::string& name, const Bytes& data) {
        std::string path = (dir / name).string();
        WriteFile(path, data);
        return path;
    }
    // A load as a file trigger starts it.
    void Open(const std::string& path) {
        // Destroys the old window before the new one is built; assignment alone would overlap
        // them.
        window.reset();
        window = std::make_unique<RecordingWindow>();
        outcome = LoadSong(*loader, path).Outcome;
    }
    void Load(const std::string& name, const Bytes& data) { Open(Write(name, data)); }

    // Adds deltas up to and including entry i: deltas 0, 50, 50 give 100 for i = 2.
    static int64_t TickOf(int i) {
        int64_t t = 0;
        for (int k = 0; k <= i; ++k)
            t += Song().MidiEventDelta[k];
        return t;
    }
    static uint32_t Event(int i) { return Song().MidiEvents[i].Value; }
};

inline uint32_t Msg(uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    return MakeShortMessage(b0, b1, b2, b3).Value;
}
