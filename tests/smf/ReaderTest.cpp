#include "LoadFixture.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using ReaderTest = LoadFixture;

TEST_F(ReaderTest, Format0SongGoesStraightToThePlayTable) {
    Load("song.mid", Header(0, 1, 120) + Track(Ev(0, {0xC0, 5}) + Ev(0, {0x90, 60, 100}) + Ev(60, {60, 0}) +
                                               Ev(0, {0x91, 64, 90}) + Ev(30, {0x81, 64, 0})));
    EXPECT_TRUE(window->reports.empty());
    EXPECT_EQ(Song().MidiDivision.load(), 120);
    ASSERT_EQ(Song().MidiEventIndexIn.load(), 5);
    EXPECT_EQ(Event(0), Msg(0xC0, 5));
    EXPECT_EQ(Event(2), Msg(0x90, 60, 0)); // running status
    EXPECT_EQ(TickOf(4), 90);
    EXPECT_EQ(MidiDataInstrumentOrg[1].load(), 5);
    EXPECT_TRUE(MidiProgramSet[1].load());
    // The sum of all deltas read, the end of track's included.
    EXPECT_EQ(MidiDeltaTotalIn.load(), 90);
    EXPECT_EQ(window->status[2], "Format 0");
    EXPECT_EQ(window->status[3], "song.mid");
    EXPECT_EQ(outcome, TLoadOutcome::Loaded);
    EXPECT_TRUE(MidiVisible);
}

TEST_F(ReaderTest, DeltasOfSkippedEventsAreCarried) {
    // Running-status note on after a lyric continues the note with the
    // lyric's ticks; a time signature's ticks go to the next entry; the end
    // of track's ticks are dropped.
    Load("carry.mid",
         Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Meta(120, 0x05, "la") + Ev(0, {62, 100}) +
                                  Meta(10, 0x58, std::string("\x03\x02\x18\x08", 4)) + Ev(5, {0x80, 62, 0})));
    ASSERT_EQ(Song().MidiEventIndexIn.load(), 3);
    EXPECT_EQ(Event(1), Msg(0x90, 62, 100));
    EXPECT_EQ(Song().MidiEventDelta[1], 120);
    EXPECT_EQ(Song().MidiEventDelta[2], 15);
    EXPECT_EQ(Song().MidiTimeSignatureUpper, 3);
    EXPECT_EQ(Song().MidiTimeSignatureLower, 4);
    // The note after the lyric carries the number of the next text to come.
    EXPECT_EQ(Song().MidiTextsIndexNew[0], 1);
    EXPECT_EQ(Song().MidiTextsIndexNew[1], 2);
    EXPECT_EQ(Song().MidiTexts[1], "la");
    EXPECT_TRUE(window->textMenuItem);
}

TEST_F(ReaderTest, RunningStatusAfterMetaEvents) {
    // Running status goes on across any meta event (as mido reads such files
    // and TiMidity plays them); a SysEx event ends it.
    const Bytes sysEx = Ev(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    struct Case {
        const char* what;
        Bytes events;
        std::vector<uint32_t> entries;
        std::string report;
    } cases[] = {
        {"after a text event the last note message continues",
         Ev(0, {0x90, 60, 100}) + Meta(0, 0x01, "x") + Ev(0, {62, 100}),
         {Msg(0x90, 60, 100), Msg(0x90, 62, 100)},
         ""},
        {"after a marker and a track name a controller continues",
         Ev(0, {0xB3, 7, 100}) + Meta(0, 0x06, "Verse") + Meta(0, 0x03, "x") + Ev(0, {10, 20}),
         {Msg(0xB3, 7, 100), Msg(0xB3, 10, 20)},
         ""},
        {"after a tempo the last note message continues",
         Ev(0, {0x90, 60, 100}) + Meta(0, 0x51, std::string("\x07\xA1\x20", 3)) + Ev(0, {62, 100}),
         {Msg(0x90, 60, 100), Msg(0, InternalEventTempo, 1), Msg(0x90, 62, 100)},
         ""},
        {"a zero byte after a meta event with no status before passes silently",
         Meta(0, 0x01, "x") + Ev(0, {0x00}) + Ev(0, {0x80, 60, 0}),
         {Msg(0x80, 60, 0)},
         ""},
        {"after a SysEx event a data byte is unsupported",
         Ev(0, {0x90, 60, 100}) + sysEx + Ev(0, {62, 100}),
         {Msg(0x90, 60, 100), Msg(0xF0, 1)},
         "Assert Failed: An unsupported event was encounted = 3E"},
        {"no status before the first data byte",
         Ev(0, {0x40, 0x40}),
         {},
         "Assert Failed: An unsupported event was encounted = 40"},
    };
    for (const Case& c : cases) {
        Load("rs.mid", Header(0, 1, 96) + Track(c.events));
        std::vector<uint32_t> entries;
        for (int32_t i = 0; i < Song().MidiEventIndexIn.load(); ++i)
            entries.push_back(Event(i));
        EXPECT_EQ(entries, c.entries) << c.what;
        EXPECT_EQ(window->FirstReport(), c.report) << c.what;
    }
}

TEST_F(ReaderTest, RunningStatusDoesNotLeakIntoTheNextSong) {
    Load("a.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100})));
    Load("b.mid", Header(0, 1, 96) + Track(Ev(0, {0x40, 0x40}), false));
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 0);
    EXPECT_EQ(window->FirstReport(), "Assert Failed: An unsupported event was encounted = 40");
}

TEST_F(ReaderTest, SystemMessagesAndChannelStrip) {
    // A real-time byte is entered as a one-byte event on "channel" 9; a song
    // position message shows channel 3's strip in a format 1 image.
    Load("sys.mid", Header(1, 1, 96) + Track(Ev(0, {0xF8}) + Ev(0, {0xF2, 1, 2})));
    ASSERT_EQ(Song().MidiEventIndexIn.load(), 2);
    EXPECT_EQ(Event(0), Msg(0xF8));
    EXPECT_TRUE(MidiProgramSet[9].load());
    EXPECT_TRUE(ChannelStrips[3].Shown);
    EXPECT_TRUE(ChannelStrips[3].Enabled);
    EXPECT_TRUE(ChannelStrips[1].Shown);
    EXPECT_FALSE(ChannelStrips[1].Enabled);
    EXPECT_FALSE(ChannelStrips[4].Shown);
}

TEST_F(ReaderTest, ChannelsOneAndThreeShowThreeRows) {
    Load("strip.mid", Header(1, 2, 96) +
                          Track(Meta(0, 0x03, "Melody") + Ev(0, {0x90, 60, 100}) + Ev(10, {0x80, 60, 0})) +
                          Track(Ev(0, {0xB2, 10, 20}) + Meta(0, 0x03, "Bass") + Ev(0, {0x92, 40, 100})));
    EXPECT_TRUE(window->reports.empty());
    for (int c : {1, 3}) {
        EXPECT_TRUE(ChannelStrips[c].Shown && ChannelStrips[c].Enabled && ChannelStrips[c].Checked) << c;
    }
    EXPECT_TRUE(ChannelStrips[2].Shown);
    EXPECT_FALSE(ChannelStrips[2].Enabled);
    EXPECT_FALSE(ChannelStrips[4].Shown);
    EXPECT_EQ(ChannelStrips[1].Caption, "Channel 1"); // the name came before any channel
    EXPECT_EQ(ChannelStrips[3].Caption, "3. Bass");
    EXPECT_EQ(Song().MidiTrackNames[2], "Bass");
    EXPECT_TRUE(ChannelStrips[3].PanEnabled);
    EXPECT_EQ(ChannelStrips[3].Pan, 20);
    EXPECT_FALSE(ChannelStrips[1].PanEnabled);
    EXPECT_EQ(window->caption, "Melody");
    EXPECT_EQ(window->status[2], "Format 1");
}

// The strip of a channel that many named tracks play on takes their names
// up to a length no strip shows, each name once; the rest of the song loads
// as before.
TEST_F(ReaderTest, AChannelOfManyNamedTracksKeepsItsCaptionShort) {
    const int tracks = 1000;
    Bytes song = Header(1, tracks, 96);
    char name[16];
    for (int t = 0; t < tracks; ++t) {
        std::snprintf(name, sizeof name, "Voice %04d", t % 900); // the last 100 names again
        song = song + Track(Meta(0, 0x03, name) + Ev(0, {0xB0, 7, 100}) + Ev(0, {0x90, 60, 64}));
    }
    Load("voices.mid", song);
    EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 2 * tracks);
    EXPECT_EQ(Song().MidiTrackNames[tracks], "Voice 0099");
    const std::string& caption = ChannelStrips[1].Caption;
    EXPECT_EQ(caption.rfind("1. Voice 0000/Voice 0001/Voice 0002/", 0), 0u) << caption.substr(0, 80);
    EXPECT_GE(caption.size(), 1000u);
    EXPECT_LT(caption.size(), 4096u + 11);
    EXPECT_EQ(caption.find("Voice 0001", 15), std::string::npos); // each name once
    EXPECT_EQ(caption.find("Voice 0899"), std::string::npos);     // past the length
}

TEST_F(ReaderTest, MetaEvents) {
    // Two tempos go to slots 1 and 2; a lyric in track 3 is stored with
    // track code 2; a cue point of length 3 is a measure event.
    Load("meta.mid",
         Header(1, 3, 96) +
             Track(Meta(0, 0x51, std::string("\x07\xA1\x20", 3)) + Meta(96, 0x51, std::string("\x0F\x42\x40", 3))) +
             Track(Meta(0, 0x07, std::string("\x00\x01\x02", 3))) +
             Track(Meta(0, 0x05, "Hey") + Ev(0, {0x90, 60, 100})));
    EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
    EXPECT_EQ(Song().MidiTempoIndex, 3);
    EXPECT_EQ(Song().MidiTempos[1], 500000);
    EXPECT_EQ(Song().MidiTempos[2], 1000000);
    EXPECT_EQ(MidiTempo.load(), 1000000);
    ASSERT_EQ(Song().MidiEventIndexIn.load(), 4);
    EXPECT_EQ(Event(0), Msg(0, InternalEventTempo, 1));
    EXPECT_EQ(Event(1), Msg(0, InternalEventMeasure, 1, 2));
    EXPECT_EQ(Event(2), Msg(0x90, 60, 100));
    EXPECT_EQ(Event(3), Msg(0, InternalEventTempo, 2));
    EXPECT_EQ(Song().MidiTextsTrack[1], 2);
    EXPECT_EQ(Song().MidiTexts[1], "Hey");
}

TEST_F(ReaderTest, OnlyTheConvertersCuePointsAreMeasureNumbers) {
    // Sequencers write cue points as texts; the score converter writes a
    // measure number as three bytes, the first 0. A text cue point neither
    // stops the song nor enters an event; its ticks go to the next event.
    struct Case {
        const char* what;
        std::string data;
        bool measure;
    } cases[] = {
        {"a word", "Chorus", false},
        {"three letters", "Cho", false},
        {"one byte", "\x01", false},
        {"empty", "", false},
        {"measure 258", std::string("\x00\x01\x02", 3), true},
    };
    for (const Case& c : cases) {
        Load("cue.mid",
             Header(1, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Meta(48, 0x07, c.data) + Ev(48, {0x80, 60, 0})));
        EXPECT_TRUE(window->reports.empty()) << c.what << ": " << window->FirstReport();
        ASSERT_EQ(Song().MidiEventIndexIn.load(), c.measure ? 3 : 2) << c.what;
        EXPECT_EQ(TickOf(Song().MidiEventIndexIn.load() - 1), 96) << c.what;
        if (c.measure) {
            EXPECT_EQ(Event(1), Msg(0, InternalEventMeasure, 1, 2));
            EXPECT_TRUE(Song().CuePoints.empty());
        } else {
            ASSERT_EQ(Song().CuePoints.size(), 1u) << c.what;
            EXPECT_EQ(Song().CuePoints[0].Text, c.data) << c.what;
            EXPECT_EQ(Song().CuePoints[0].Tick, 48) << c.what;
        }
    }
}

TEST_F(ReaderTest, NamesAndTheirCodePage) {
    Load("f0.mid", Header(0, 1, 96) + Track(Meta(0, 0x03, "A\xC5")));
    EXPECT_EQ(window->caption, "AÅ");
    Load("f1.mid", Header(1, 1, 96) + Track(Meta(0, 0x03, "Title")));
    EXPECT_EQ(window->caption, "Title");
    // A name in a single-byte code page and the same name in UTF-8 label
    // the strip alike.
    for (const char* name : {"Sp\xE5r", "Sp\xC3\xA5r"}) {
        Load("named.mid", Header(1, 1, 96) + Track(Meta(0, 0x03, name) + Ev(0, {0xC0, 1}) + Ev(0, {0x90, 60, 1})));
        EXPECT_EQ(ChannelStrips[1].Caption, "1. Spår") << name;
        EXPECT_EQ(Song().MidiTrackNames[1], "Spår") << name;
    }
    // An instrument name before any channel event labels no strip.
    Load("inst.mid", Header(0, 1, 96) + Track(Meta(0, 0x04, "Flute") + Ev(0, {0x90, 60, 1})));
    EXPECT_TRUE(window->reports.empty());
    EXPECT_EQ(ChannelStrips[1].Caption, "Channel 1");
    // A channel prefix beyond 16 cannot label a strip: it is reported.
    Load("prefix.mid", Header(1, 1, 96) + Track(Meta(0, 0x20, "\x20") + Meta(0, 0x03, "Name")));
    EXPECT_EQ(window->FirstReport().rfind("Assert Failed: Illegal Channel Number specified 33 in index:", 0), 0u)
        << window->FirstReport();
}

TEST_F(ReaderTest, ExtensionDispatch) {
    const Bytes song = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}));
    Load("SONG.MID", song);
    EXPECT_TRUE(window->reports.empty());
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 1);
    Load("song.midi", song);
    EXPECT_TRUE(window->reports.empty());

    struct Case {
        const char* name;
        const char* report;
    } cases[] = {
        {"song.txt.mid.bak", "Assert Failed: File with wrong extention"},
        {"song.txt", "Assert Failed: File with wrong extention"},
        {"noextension", "Assert Failed: File with wrong extention"},
        {"score.xml", "No Xml Header found but \""},
        {"score.musicxml", "No Xml Header found but \""},
        {"score.mxl", "Assert Failed: The archive \"score.mxl\" could not be read: Not a zip archive"},
        // Score extensions are matched without case, as the desktop's file
        // types are.
        {"SONG.XML", "No Xml Header found but \""},
        {"Score.MusicXML", "No Xml Header found but \""},
        {"SCORE.MXL", "Assert Failed: The archive \"SCORE.MXL\" could not be read: Not a zip archive"},
        {"X.MSCZ", "Assert Failed: The archive \"X.MSCZ\" could not be read: Not a zip archive"},
    };
    for (const Case& c : cases) {
        Load(c.name, song);
        ASSERT_FALSE(window->reports.empty()) << c.name;
        EXPECT_NE(window->FirstReport().find(c.report), std::string::npos) << c.name << ": " << window->FirstReport();
        EXPECT_EQ(Song().MidiEventIndexIn.load(), 0) << c.name;
        EXPECT_NE(GetSystemState(), MidiPlaying) << c.name;
        EXPECT_NE(outcome, TLoadOutcome::Loaded) << c.name;
    }
}

TEST_F(ReaderTest, MissingFileGetsAMessageBoxAndLeavesTheSong) {
    Load("song.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100})));
    window.reset();
    window = std::make_unique<RecordingWindow>();
    loader->OpenFile((dir / "gone.mid").string());
    ASSERT_EQ(window->messageBoxes.size(), 1u);
    EXPECT_EQ(window->messageBoxes[0].caption, "Midi Error");
    EXPECT_NE(window->messageBoxes[0].text.find("gone.mid\" does not exist in directory \""), std::string::npos);
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 1); // the model is not reset
}

TEST_F(ReaderTest, DumpDataBinIsReplacedOnlyWhenItExists) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const Bytes song = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}));
    Load("song.mid", song);
    EXPECT_FALSE(std::filesystem::exists(dir / "DumpData.bin"));
    WriteFile((dir / "DumpData.bin").string(), Bytes(1000, 0xAA));
    Load("song.mid", song);
    EXPECT_EQ(std::filesystem::file_size(dir / "DumpData.bin"), song.size());

    // A link of that name is replaced itself; its target is never written.
    std::filesystem::remove(dir / "DumpData.bin");
    WriteFile((dir / "target").string(), Bytes(10, 0xAA));
    std::filesystem::create_symlink(dir / "target", dir / "DumpData.bin");
    Load("song.mid", song);
    EXPECT_EQ(std::filesystem::file_size(dir / "target"), 10u);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "DumpData.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir / "DumpData.bin"), song.size());
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 3); // song.mid, target, DumpData.bin
    ASSERT_EQ(chdir(old), 0);
}

TEST(InstrumentString, GeneralMidiNames) {
    EXPECT_EQ(InstrumentString(1), "Acoustic Grand Piano");
    EXPECT_EQ(InstrumentString(41), "Violin");
    EXPECT_EQ(InstrumentString(88), "Lead 8 (bass + lead)");
    EXPECT_EQ(InstrumentString(89), " Pad 1 (new age)");
    EXPECT_EQ(InstrumentString(128), " Gunshot");
    EXPECT_EQ(InstrumentString(0), "");
    EXPECT_EQ(InstrumentString(129), "");
}
