// A fixture for the note routines and the note writer: a fresh converter
// state and an empty grid, helpers that fill grid slots directly (so the
// writer is tested without the walker), and a writer run that builds a whole
// two-track image, keeps the bytes the note writer appended, and reads the
// image back with the song's own decoder.
#pragma once

#include "musicxml/XmlMidiWriter.h"
#include "musicxml/XmlNoteInfo.h"
#include "musicxml/XmlNotes.h"
#include "musicxml/XmlTokenizer.h"
#include "smf/MidiFileReader.h"
#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class NoteGrid : public ::testing::Test {
protected:
    RecordingWindow window;
    std::unique_ptr<TMidiData> image = std::make_unique<TMidiData>();
    UnitXml::TXmlStateData& state = UnitXml::XmlStateData;
    // What the last Write produced: the note writer's bytes after the track
    // head, as hex ("83 60 90 3C 5A ..."), and the instrument track as the
    // decoder read it, one "tick: bytes" line per event.
    std::string raw;
    std::vector<std::string> decoded;

    void SetUp() override {
        auto fresh = std::make_unique<UnitXml::TXmlStateData>();
        state = *fresh;
        FileName = "/scores/song.xml";
        Errors = 0;
        SetSystemState(MidiStarting);
        UnitXml::XmlState = UnitXml::XmlStateMeasureBegin;
        UnitXml::XmlLineNumber = 7;
        state.TicksPerQuarter = 480; // one slot per tick of the image
        state.MaxBeats = 4;
        state.Beats = 4;
        state.BeatType = 4;
        state.KeyFifths = "0";
        state.Tempo = 120;
        state.Dynamic = 90;
        state.Divisions = 480;
        state.InstrumentCount = 1;
        state.InstrumentIds[0] = "P1-I1";
        state.ScoreInstrumentCount = 1;
        state.ScoreInstrumentIds[0] = "P1-I1";
        state.ScoreInstrumentNames[0] = "Piano";
        UnitXml::NoteInfoGraceIndex = 1;
        UnitXml::NoteInfoGraceIndexStart = 1;
        UnitXml::NoteInfoClear();
    }
    void TearDown() override {
        UnitXml::NoteInfoClear();
        state.ErrorReported = false;
    }

    // ---- filling the grid directly

    // A note of key from slot start, length slots long, at the given
    // velocity and tempo, on channel.
    void Note(int64_t start, int64_t length, int key, int velocity = 90, int channel = 0, int tempo = 120) {
        UnitXml::TNoteInfo& on = UnitXml::NoteInfoSlot(start);
        on.NotesOn.Include(key);
        UnitXml::NoteInfoSetChannelOn(start, key, uint8_t(channel + 1));
        on.Velocity = velocity;
        on.Tempo = tempo;
        UnitXml::TNoteInfo& off = UnitXml::NoteInfoSlot(start + length);
        off.NotesOff.Include(key);
        UnitXml::NoteInfoSetChannelOff(start + length, key, uint8_t(channel + 1));
    }
    UnitXml::TNoteInfo& Slot(int64_t s) { return UnitXml::NoteInfoSlot(s); }
    // Grace entries from NoteInfoGraceIndex on, one key each, as the walker
    // stores them.
    void Graces(std::initializer_list<int> keys) {
        for (int k : keys) {
            UnitXml::NoteInfoGrace[UnitXml::NoteInfoGraceIndex].Pitches = UnitXml::TKeySet{};
            UnitXml::NoteInfoGrace[UnitXml::NoteInfoGraceIndex].Pitches.Include(k);
            ++UnitXml::NoteInfoGraceIndex;
        }
    }

    // ---- running the writer

    // Writes the grid as the track of a whole image whose part ends at
    // slot end, and reads the image back.
    void Write(int64_t end) {
        state.TimePosition = end;
        UnitXml::XmlMidiHeader(state, *image);
        UnitXml::XmlMidiChangeTrack(state, *image);
        const int64_t from = image->Length + 14; // after the time and key signatures
        UnitXml::NoteInfoWrite(*image);
        const int64_t to = image->Length;
        UnitXml::XmlMidiEnd(state, *image);
        raw = Hex(from, to);
        Decode();
    }

    std::string Hex(int64_t from, int64_t to) const {
        std::string out;
        char b[4];
        for (int64_t i = std::max<int64_t>(from, 0); i < to && i < image->Length; ++i) {
            std::snprintf(b, sizeof b, "%02X", image->Data[i]);
            out += (out.empty() ? "" : " ") + std::string(b);
        }
        return out;
    }

    // The instrument track (the image's second) as the decoder stores it:
    // channel events with their bytes, "tempo <microseconds>" and "measure
    // <n>". Programs and controllers of the track head are left out, and ticks
    // count from the end of the head, whose last two events come 2 ticks apart
    // each.
    static constexpr int64_t HeadTicks = 4;
    void Decode() {
        auto reader = std::make_unique<TMidiFileReader>();
        MidiModelInitialisation();
        Song().MidiData = *image;
        Song().MidiData.ReadIndex = 0;
        Song().MidiXmlFile = true;
        reader->DecodeImage();
        EXPECT_EQ(Errors, 0) << window.FirstReport();
        decoded.clear();
        int64_t tick = -HeadTicks;
        for (int32_t i = Song().MidiEventIndexChannelInStart[2]; i < Song().MidiEventIndexChannelInLast[2]; ++i) {
            tick += Song().MidiEventDeltaNew[i];
            const uint8_t* b = Song().MidiEventsNew[i].Bytes;
            char line[64];
            if (b[0] == 0 && b[1] == InternalEventTempo)
                std::snprintf(line, sizeof line, "%lld: tempo %lld", (long long)tick,
                              (long long)Song().MidiTempos[b[2]]);
            else if (b[0] == 0 && b[1] == InternalEventMeasure)
                std::snprintf(line, sizeof line, "%lld: measure %d", (long long)tick, b[2] * 256 + b[3]);
            else if ((b[0] & 0xF0) == 0xB0 || (b[0] & 0xF0) == 0xC0 || b[0] == 0)
                continue;
            else
                std::snprintf(line, sizeof line, "%lld: %02X %02X %02X", (long long)tick, b[0], b[1], b[2]);
            decoded.push_back(line);
        }
    }

    // The decoded lines that contain text.
    std::vector<std::string> DecodedWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& line : decoded)
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }
};

using Lines = std::vector<std::string>;
