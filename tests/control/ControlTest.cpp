// The window's music logic without a window: transport, cycle marks,
// seeking, tempo and transposition, the drop-down's instruments, the pan and
// tick of a strip, the options file's slots, and what a load returns.
#include "control/SongControl.h"
#include "control/StripControl.h"
#include "control/Transport.h"
#include "model/ChannelStrip.h"
#include "musicxml/ScoreSupport.h"
#include "playback/CaptureSink.h"
#include "support/LoadStep.h"
#include "support/SmfBytes.h"

#include <algorithm>
#include <fstream>

namespace {

// A song with a controller before its first note: Play counts from the note.
const Bytes ShortSong =
    Header(0, 1, 96) + Track(Ev(0, {0xC0, 5}) + Ev(10, {0xB0, 7, 100}) + Ev(20, {0x90, 60, 100}) +
                             Ev(96, {0x80, 60, 0}) + Ev(4, {0x92, 40, 100}) + Ev(96, {0x82, 40, 0}));

} // namespace

class Control : public ScoreFixture {
public:
    TCaptureSink sink;
    void SetUp() override {
        ScoreFixture::SetUp();
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        Load("song.mid", ShortSong);
        ASSERT_EQ(outcome, TLoadOutcome::Loaded);
        SetSystemState(MidiUp); // as the status timer leaves a load
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        ScoreFixture::TearDown();
    }
    void Load(const std::string& name, const Bytes& bytes) { Convert(std::string(bytes.begin(), bytes.end()), name); }
};

TEST_F(Control, PlayPauseAndStop) {
    EXPECT_EQ(SongLengthFromFirstNote(), 20 + 96 + 4 + 96);
    EXPECT_FALSE(TransportPlay()); // from the start
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_EQ(MidiDeltaTotalIn.load(), 20 + 96 + 4 + 96);
    EXPECT_TRUE(MidiFirstNote.load());

    sink.Clear();
    TransportPause();
    EXPECT_EQ(GetSystemState(), MidiPaused);
    EXPECT_FALSE(sink.Log().empty()); // notes off
    MidiEventIndexOut = 3;
    EXPECT_TRUE(TransportPlay()); // goes on where it stopped
    EXPECT_EQ(MidiEventIndexOut.load(), 3);

    MidiCycleStartMark = 1;
    MidiPositionChange = true;
    TransportStop();
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(MidiEventIndexOut.load(), 0);
    EXPECT_EQ(MidiCycleStartMark.load(), -1);
    EXPECT_FALSE(MidiPositionChange.load());
    EXPECT_EQ(MidiPositionForward.load(), -1);
}

TEST_F(Control, CycleMarksAndSeeking) {
    // Stopped: the loop is the whole song, from its first note to the time
    // of its end.
    CycleSetStartMark();
    CycleSetEndMark();
    EXPECT_EQ(MidiCycleStartMark.load(), 2);
    EXPECT_EQ(MidiCycleStartTime.load(), 10 + 20);
    EXPECT_EQ(MidiCycleEndMark.load(), Song().MidiEventIndexIn);
    EXPECT_EQ(MidiEventIndexOut.load(), 0);
    CycleContinue();
    EXPECT_EQ(MidiCycleStartMark.load(), -1);
    EXPECT_EQ(MidiCycleEndMark.load(), -1);

    // Playing: the marks are where the song is; the player jumps back when
    // it comes to the end mark, so the position stays where it is.
    SetSystemState(MidiPlaying);
    MidiEventIndexOut = 1;
    MidiDeltaTotalOut = 10;
    MidiTempo = 400000;
    CycleSetStartMark();
    MidiEventIndexOut = 3;
    MidiTempo = 500000;
    CycleSetEndMark();
    EXPECT_EQ(MidiCycleStartMark.load(), 1);
    EXPECT_EQ(MidiCycleStartTime.load(), 10);
    EXPECT_EQ(MidiCycleStartTempo.load(), 400000);
    EXPECT_EQ(MidiCycleEndMark.load(), 3);
    EXPECT_EQ(MidiEventIndexOut.load(), 3);
    EXPECT_EQ(MidiTempo.load(), 500000);
    CycleContinue();

    // A click on the progress bar goes to that part of the song's time.
    const struct {
        int x, width, part;
    } seeks[] = {{399, 400, 199}, {0, 400, 0}, {450, 400, 199}, {199, 400, 100}, {5, 0, 199}};
    for (const auto& s : seeks) {
        SetSystemState(MidiPlaying);
        EXPECT_TRUE(TransportSeek(s.x, s.width));
        const int64_t asked = SongTotalMs() * s.part / 200;
        EXPECT_EQ(SongElapsedMs(), asked) << s.x << "/" << s.width;
        EXPECT_GE(SongMsAtEvent(MidiEventIndexOut.load()), asked);
        EXPECT_EQ(GetSystemState(), MidiPlaying);
    }
    SetSystemState(MidiPaused);
    const int32_t at = MidiEventIndexOut.load();
    EXPECT_FALSE(TransportSeek(10, 400)); // only while the song plays
    EXPECT_EQ(MidiEventIndexOut.load(), at);
    SetSystemState(MidiUp);
}

TEST_F(Control, TempoAndTranspositionAreHeldInTheirRanges) {
    const struct { int64_t asked, tempo; } tempos[] = {{150, 150}, {5, 10}, {5000, 1000}, {-1, 10}};
    for (const auto& t : tempos) {
        SetTempoPercent(t.asked);
        EXPECT_EQ(MidiTempoProcent.load(), t.tempo) << t.asked;
    }
    const struct {
        int64_t asked;
        int32_t transpose;
    } transposes[] = {{-3, -3}, {12, 12}, {300, 127}, {-2147483647, -127}, {int64_t(1) << 40, 127}};
    for (const auto& t : transposes) {
        SetTranspose(t.asked);
        EXPECT_EQ(MidiTranspose.load(), t.transpose) << t.asked;
    }
}

namespace {

// Division 96: a quarter at tempo 500000 lasts 500 ms. The song starts at
// the default tempo (500000), turns to 400000 after its first note, and to
// 1000000 for its last two quarters; its program changes on the way.
const Bytes TempoSong = Header(0, 1, 96) + Track(Ev(0, {0xC0, 5}) + Ev(48, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}) +
                                                 Meta(0, 0x51, std::string("\x06\x1A\x80", 3)) +
                                                 Ev(0, {0x90, 62, 100}) + Ev(192, {0x80, 62, 0}) + Ev(0, {0xC0, 40}) +
                                                 Meta(0, 0x51, std::string("\x0F\x42\x40", 3)) +
                                                 Ev(0, {0x90, 64, 100}) + Ev(192, {0x80, 64, 0}));

} // namespace

TEST_F(Control, SongTimeFollowsTheTempoChangesAndThePercentage) {
    Load("tempo.mid", TempoSong);
    SetSystemState(MidiUp);
    // From the first note: a quarter at 500 ms, two at 400 ms, two at 1 s.
    EXPECT_EQ(SongTotalMs(), 500 + 800 + 2000);
    MidiTempoProcent = 200;
    EXPECT_EQ(SongTotalMs(), (500 + 800 + 2000) / 2);
    MidiTempoProcent = 100;
    EXPECT_EQ(SongElapsedMs(), 0);
    EXPECT_EQ(SongMsAtEvent(Song().MidiEventIndexIn.load()), 3300); // at the end
    EXPECT_EQ(SongMsAtEvent(0), 0);                                 // before the first note
    // Another song of as many events, its last two quarters at 500 ms: the
    // length the window shows is its own, not the one of the song before.
    Load("faster.mid", Header(0, 1, 96) + Track(Ev(0, {0xC0, 5}) + Ev(48, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}) +
                                                Meta(0, 0x51, std::string("\x06\x1A\x80", 3)) + Ev(0, {0x90, 62, 100}) +
                                                Ev(192, {0x80, 62, 0}) + Ev(0, {0xC0, 40}) +
                                                Meta(0, 0x51, std::string("\x07\xA1\x20", 3)) + Ev(0, {0x90, 64, 100}) +
                                                Ev(192, {0x80, 64, 0})));
    SetSystemState(MidiUp);
    EXPECT_EQ(SongTotalMs(), 500 + 800 + 1000);
    Load("tempo.mid", TempoSong);
    SetSystemState(MidiUp);

    // A seek lands at the time asked: the next event is the first one due
    // at or after it, after the rest that is left; one after the other, from
    // where the last one landed, forward and back; with the player's tick
    // count and tempo there and the program in force.
    const struct {
        int64_t ms, landed, tempo;
        uint8_t program;
    } seeks[] = {{0, 0, 500000, 5},         {500, 500, 500000, 5},     {501, 501, 400000, 5},
                 {1300, 1300, 400000, 5},   {1301, 1301, 1000000, 40}, {99999, 3300, 1000000, 40},
                 {3000, 3000, 1000000, 40}, {501, 501, 400000, 5},     {-5, 0, 500000, 5}};
    for (const auto& c : seeks) {
        SetSystemState(MidiPaused);
        ASSERT_TRUE(TransportSeekToMs(c.ms)) << c.ms;
        EXPECT_EQ(SongElapsedMs(), c.landed) << c.ms;
        EXPECT_EQ(MidiTempo.load(), c.tempo) << c.ms;
        EXPECT_EQ(MidiDataInstrumentOrg[1].load(), c.program) << c.ms;
        EXPECT_EQ(GetSystemState(), MidiPaused);
        // The player's tick count: the deltas of the events passed.
        int64_t ticks = 0;
        for (int32_t k = 1; k <= MidiEventIndexOut.load(); ++k)
            ticks += Song().MidiEventDelta[k];
        EXPECT_EQ(MidiDeltaTotalOut.load(), ticks) << c.ms;
    }
    // Stopped: the seek leaves the song paused there, so Play goes on from it.
    TransportStop();
    ASSERT_TRUE(TransportSeekToMs(1300));
    EXPECT_EQ(GetSystemState(), MidiPaused);
    EXPECT_TRUE(TransportPlay());
    EXPECT_EQ(SongElapsedMs(), 1300);
    TransportStop();
    // Without a song nothing moves.
    SetSystemState(MidiEmpty);
    EXPECT_FALSE(TransportSeekToMs(600));
    EXPECT_EQ(SongElapsedMs(), 0);
}

TEST_F(Control, SoloAndUnsoloKeepTheTicks) {
    // Channels 1 and 3 play; channel 3 is unticked before the Solo.
    StripChecked(3, false);
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, Song().MidiData);
    bool before[MidiChannels + 1];
    for (int ch = 1; ch <= MidiChannels; ++ch)
        before[ch] = ChannelStrips[ch].Checked;
    StripSolo(3);
    StripSolo(3); // a second Solo keeps the first one's ticks
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        EXPECT_EQ(ChannelStrips[ch].Checked, ch == 3) << ch;
        EXPECT_EQ(MidiDataChecked[ch].load(), ch == 3) << ch;
    }
    // The options saved during the Solo keep the ticks from before it.
    const TOptionSlots saved = SongOptionSlots();
    for (int ch = 1; ch <= MidiChannels; ++ch)
        EXPECT_EQ(saved.Slot[1 + ch] != 0, before[ch]) << ch;
    StripUnsolo();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        EXPECT_EQ(ChannelStrips[ch].Checked, before[ch]) << ch;
        EXPECT_EQ(MidiDataChecked[ch].load(), before[ch]) << ch;
    }
    // A tick of the user's ends a Solo: the ticks are the user's from then on.
    StripSolo(1);
    StripChecked(3, true);
    StripUnsolo();
    EXPECT_TRUE(ChannelStrips[1].Checked);
    EXPECT_TRUE(ChannelStrips[3].Checked);
    EXPECT_FALSE(ChannelStripsSoloed);
    // A load ends it too.
    StripSolo(1);
    Load("song.mid", ShortSong);
    EXPECT_FALSE(ChannelStripsSoloed);
}

TEST_F(Control, DropDownEntriesGivePrograms) {
    // Program 5 on channel 1, none on channel 3.
    const struct {
        int entry, program;
        bool rhythm;
    } cases[] = {{1, 0, false}, {2, 53, false}, {3, 68, false}, {4, 41, false}, {5, 115, true}, {0, 5, false}};
    for (const auto& c : cases) {
        MidiDataComboBoxChanged[1] = false;
        StripEntryChosen(1, c.entry);
        EXPECT_EQ(ChannelStrips[1].Entry, c.entry);
        EXPECT_EQ(MidiDataComboBoxValue[1].load(), c.program) << c.entry;
        EXPECT_EQ(MidiDataRhythm[1].load(), c.rhythm) << c.entry;
        EXPECT_TRUE(MidiDataComboBoxChanged[1].load());
    }
    EXPECT_EQ(StripEntryHint(1), "Original=Electric Piano 2");
    StripEntryChosen(1, 2);
    EXPECT_EQ(StripEntryHint(1), "");
    StripEntryChosen(3, 4);
    StripEntryChosen(3, 0);
    EXPECT_EQ(MidiDataComboBoxValue[3].load(), 0); // no program change in the song
}

TEST_F(Control, PanAndTickReachThePlayer) {
    TMidiData& image = Song().MidiData;
    EXPECT_EQ(ChannelStrips[1].Pan, 64); // no pan controller: the centre
    SetSystemState(MidiStarting);
    StripPanMoved(1, 30, image); // a load setting the bar: not the user's
    EXPECT_FALSE(image.PanoramaUserSet[1]);
    SetSystemState(MidiUp);
    MidiDataPanoramaChanged[1] = false;
    StripPanMoved(1, 100, image);
    StripChecked(3, false);
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, image);
    EXPECT_EQ(MidiDataPanorama[1].load(), 100);
    EXPECT_TRUE(MidiDataPanoramaChanged[1].load());
    EXPECT_FALSE(MidiDataChecked[3].load());
    EXPECT_TRUE(MidiDataChecked[1].load());
}

TEST_F(Control, OptionSlotsComeBackAsTheyWent) {
    TMidiData& image = Song().MidiData;
    StripChecked(3, false);
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, image);
    StripEntryChosen(1, 3);
    StripPanMoved(1, 10, image);
    MidiDataMixer[0] = 50;
    MidiDataMixer[3] = 100;
    MidiTempoProcent = 150;
    MidiTranspose = -2;
    WindowSettings = {true, 120, 80};
    SaveSongOptions();

    TOptionSlots slots;
    ASSERT_TRUE(ReadOptionsFile(GetUserProfile(FileName), slots));
    const int32_t* s = slots.Slot;
    EXPECT_EQ(s[1], OptionsMarker);
    EXPECT_EQ(s[75], OptionsMarker);
    EXPECT_EQ(s[2], 1);   // channel 1 sounds
    EXPECT_EQ(s[4], 0);   // channel 3 muted
    EXPECT_EQ(s[18], 3);  // channel 1: Oboe
    EXPECT_EQ(s[34], 10); // channel 1 pan
    EXPECT_EQ(s[50], 50); // main level
    EXPECT_EQ(s[53], 100);
    EXPECT_EQ(s[67], 1); // auto play
    EXPECT_EQ(s[69], 150);
    EXPECT_EQ(s[70], -2);
    EXPECT_EQ(s[71], 120);
    EXPECT_EQ(s[72], 80);

    // The decoder's load alone (no options file) resets the song; the slots
    // bring it back, held in range.
    loader->OpenFile(FileName);
    slots.Slot[19] = 134; // channel 2: no such entry (6..133 are the General MIDI instruments), "Original"
    slots.Slot[35] = 300; // channel 2 pan beyond the bar
    slots.Slot[36] = -1;  // channel 3: no pan of the user's
    slots.Slot[54] = 500;
    const TOptionsRead read = ApplyOptionSlots(slots, image);
    EXPECT_FALSE(ChannelStrips[3].Checked);
    EXPECT_EQ(ChannelStrips[1].Entry, 3);
    EXPECT_EQ(ChannelStrips[2].Entry, 0);
    EXPECT_EQ(ChannelStrips[1].Pan, 10);
    EXPECT_EQ(ChannelStrips[2].Pan, 127);
    EXPECT_TRUE(image.PanoramaUserSet[1]);
    EXPECT_FALSE(image.PanoramaUserSet[3]);
    EXPECT_EQ(MidiDataMixer[4].load(), 127);
    EXPECT_TRUE(read.AutoPlay);
    EXPECT_FALSE(read.SoundBank); // no bank offered
    EXPECT_EQ(read.TempoPercent, 150);
    EXPECT_EQ(read.Transpose, -2);
    EXPECT_EQ(read.Left, 120);

    // Values past their controls' ranges are held to them.
    const struct {
        int32_t tempo, transpose, heldTempo, heldTranspose;
    } ranges[] = {{2147483647, 2147483647, 1000, 127}, {-2147483647, -2147483647, 10, -127}, {0, -128, 10, -127}};
    for (const auto& r : ranges) {
        slots.Slot[69] = r.tempo;
        slots.Slot[70] = r.transpose;
        const TOptionsRead held = ApplyOptionSlots(slots, image);
        EXPECT_EQ(held.TempoPercent, r.heldTempo) << r.tempo;
        EXPECT_EQ(held.Transpose, r.heldTranspose) << r.transpose;
    }

    // Without a song nothing is written.
    FileName.clear();
    SaveSongOptions();
    EXPECT_FALSE(std::filesystem::exists(dir / "org.velmora.Velmora" / ".options"));
}

TEST_F(Control, OptionsAfterALoadAndTheSoundBank) {
    const std::filesystem::path banks = dir / "sounds" / "sf2" / "Velmora";
    std::filesystem::create_directories(banks);
    std::ofstream(banks / "bank.sf2") << "x";
    SoundFontDir = banks.string() + "/";
    FindSoundBanks();
    ASSERT_EQ(MidiSelectMax, 2);

    EXPECT_FALSE(OpenSongOptions(Song().MidiData).Valid); // no file yet
    MidiSelect = 1;
    SaveSongOptions();
    MidiSelect = 0;
    sink.Clear();
    // The song opened again, as a file trigger asks: its options choose the
    // bank, and the synthesizer switches to it.
    SetSystemState(MidiStarting);
    const TLoadStep step = LoadStepToEnd(*loader);
    EXPECT_TRUE(step.Options.Valid);
    EXPECT_TRUE(step.Options.Read.SoundBank);
    EXPECT_EQ(MidiSelect, 1);
    EXPECT_EQ(SoundFontName, "bank.sf2");
    const std::vector<TCaptured> log = sink.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), TCaptured{true, SoundFontDir + "bank.sf2"}), log.end());

    UseSoundBank(1); // the built-in bank
    EXPECT_EQ(MidiSelect, 0);
    EXPECT_EQ(SoundFontName, "");
}

TEST_F(Control, ALoadSaysWhatItCameTo) {
    const struct {
        const char* name;
        Bytes bytes;
        TLoadOutcome outcome;
    } cases[] = {
        {"song.mid", ShortSong, TLoadOutcome::Loaded},
        {"faulty.mid", Header(0, 1, 96) + Track(Meta(0, 0x51, "\x01")), TLoadOutcome::Loaded}, // decoded, reported
        {"song.txt", ShortSong, TLoadOutcome::Failed},
        {"empty.mid", {}, TLoadOutcome::Loaded}, // decoded: "Header not found"
        {"score.xml", {'n', 'o'}, TLoadOutcome::Failed},
    };
    for (const auto& c : cases) {
        Load(c.name, c.bytes);
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    FileName = (dir / "gone.mid").string();
    EXPECT_EQ(loader->OpenFile(FileName), TLoadOutcome::NothingToDo);
}
