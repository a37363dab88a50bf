// Converting small inline scores through the real loader, and stating what
// the song then holds in one line of text.
#pragma once

#include "control/SongControl.h"
#include "model/ChannelStrip.h"
#include "musicxml/XmlStateData.h"
#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A partwise score: declaration, document type, score-partwise around the
// content.
inline std::string Score(const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
           "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
           "<score-partwise version=\"4.0\">\n" +
           content + "\n</score-partwise>\n";
}

// A one-part score: part P1 named "Music" with the given measures.
inline std::string OnePart(const std::string& measures) {
    return Score("<part-list><score-part id=\"P1\"><part-name>Music</part-name></score-part></part-list>\n"
                 "<part id=\"P1\">" +
                 measures + "</part>");
}

// A measure with divisions 1 in 4/4 when first is set.
inline std::string Measure(int number, const std::string& content, bool first = false) {
    return "<measure number=\"" + std::to_string(number) + "\">" +
           (first ? "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                    "</attributes>"
                  : "") +
           content + "</measure>\n";
}

// A pitched note: "C4", "F#5" or "Bb3" (one sharp or flat), duration in
// divisions, more elements after the duration.
inline std::string Note(const std::string& pitch, int duration, const std::string& more = "",
                        const std::string& before = "") {
    std::string alter;
    if (pitch.size() == 3)
        alter = pitch[1] == '#' ? "<alter>1</alter>" : "<alter>-1</alter>";
    return "<note>" + before + "<pitch><step>" + pitch.substr(0, 1) + "</step>" + alter + "<octave>" +
           pitch.substr(pitch.size() - 1) + "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" +
           more + "</note>";
}
inline std::string Rest(int duration) {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration></note>";
}

class ScoreFixture : public ::testing::Test {
public:
    std::filesystem::path dir;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<TSongLoader> loader = std::make_unique<TSongLoader>();
    TLoadOutcome outcome = TLoadOutcome::NothingToDo; // of the last load

    void SetUp() override {
        char pattern[] = "/tmp/velmora-score-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(dir);
    }

    // Loads bytes as a score file of the given name, as a file trigger does.
    void Convert(const std::string& bytes, const std::string& name = "score.xml") {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        window.reset();
        window = std::make_unique<RecordingWindow>();
        outcome = LoadSong(*loader, path).Outcome;
    }

    std::string Report() const { return window->FirstReport(); }

    // The song's notes as "tick+key" (on) and "tick-key" (off), ticks of the
    // image (480 per quarter) counted from the first beat of the music, which
    // lies one quarter and the track head's 4 ticks into the song. A note-off
    // comes 2 ticks early. Options add the channel ("c2:") and the
    // velocity ("/64") of note-ons.
    std::string Notes(bool channel = false, bool velocity = false) const {
        std::string out;
        int64_t tick = 0;
        for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
            tick += Song().MidiEventDelta[i];
            const uint8_t* b = Song().MidiEvents[i].Bytes;
            const int kind = b[0] & 0xF0;
            if (kind != 0x80 && kind != 0x90)
                continue;
            const bool on = kind == 0x90 && b[2] > 0;
            out += out.empty() ? "" : " ";
            if (channel)
                out += "c" + std::to_string((b[0] & 15) + 1) + ":";
            out += std::to_string(tick - 484) + (on ? "+" : "-") + std::to_string(b[1]);
            if (velocity && on)
                out += "/" + std::to_string(b[2]);
        }
        return out;
    }
    // Only the note-ons, as "tick+key" (with channel: "c<channel>:tick+key";
    // with velocity: "tick+key/velocity").
    std::string Onsets(bool channel = false, bool velocity = false) const {
        std::string out;
        std::string all = Notes(channel, velocity);
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find(' ', start);
            if (end == std::string::npos)
                end = all.size();
            const std::string e = all.substr(start, end - start);
            if (e.find('+') != std::string::npos)
                out += (out.empty() ? "" : " ") + e;
            start = end + 1;
        }
        return out;
    }
    // Channel events of one kind (0xC0: programs, 0xB0: controllers) as
    // "c<channel>:<data 1>[,<data 2>]".
    std::string Events(uint8_t kind, int controller = -1) const {
        std::string out;
        for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
            const uint8_t* b = Song().MidiEvents[i].Bytes;
            if ((b[0] & 0xF0) != kind || (controller >= 0 && b[1] != controller))
                continue;
            out += (out.empty() ? "" : " ") + std::string("c") + std::to_string((b[0] & 15) + 1) + ":" +
                   std::to_string(b[kind == 0xC0 ? 1 : 2]);
        }
        return out;
    }
    // The song's lyric texts, joined by "|".
    static std::string Lyrics() {
        std::string out;
        for (int32_t t = 1; t < Song().MidiTextIndexIn; ++t)
            out += (t > 1 ? "|" : "") + Song().MidiTexts[t];
        return out;
    }
    // The song's tempo slots in quarter notes per minute.
    static std::string Tempos() {
        std::string out;
        for (int32_t s = 1; s < Song().MidiTempoIndex; ++s)
            out += (s > 1 ? " " : "") +
                   std::to_string(
                       Song().MidiTempos[s] > 0 ? (60000000 + Song().MidiTempos[s] / 2) / Song().MidiTempos[s] : 0);
        return out;
    }
};
