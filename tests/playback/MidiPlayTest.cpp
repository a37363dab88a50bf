// The player's batches, driven one by one on the test thread (no player
// thread runs in this program), with the synthesizer replaced by a capture
// sink: it offers no sample clock, so the steady clock keeps time. Tempos
// are tiny so that songs play in milliseconds.
#include "CaptureSink.h"
#include "control/StripControl.h"
#include "model/ChannelStrip.h"
#include "playback/SongRender.h"
#include "playback/UnitMidiPlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace {

// One row of a test song. The delta is in ticks since the previous event; status 0x00 marks an
// internal event, whose kind is in data1 and whose values follow in data2 and data3.
struct TEvent {
    int64_t delta;
    uint8_t status, data1, data2, data3;
};

// Fills the play table directly, as a load would.
void LoadSong(const std::vector<TEvent>& events) {
    int64_t total = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        Song().MidiEvents[i] = MakeShortMessage(events[i].status, events[i].data1, events[i].data2, events[i].data3);
        Song().MidiEventDelta[i] = events[i].delta;
        total += events[i].delta;
    }
    Song().MidiEventDelta[events.size()] = 0;
    Song().MidiEventIndexIn = int32_t(events.size());
    MidiDeltaTotalIn = total;
}

// Positioning counts as playing because the silent run to a jump target needs further batches;
// Play would otherwise stop halfway through a jump.
bool IsPlayingState() {
    TSystemState s = GetSystemState();
    return s == MidiPlaying || s == MidiPositioning;
}

// The messages before the first reset: what the song itself sent.
std::vector<TCaptured> UntilReset(const std::vector<TCaptured>& log) {
    // With no reset in the log, the whole log comes back. The pause test relies on this to show
    // that none was sent.
    auto end = std::find_if(log.begin(), log.end(), [](const TCaptured& c) { return c.reset; });
    return {log.begin(), end};
}

class PlayerBatch : public ::testing::Test {
protected:
    void SetUp() override {
        MidiModelInitialisation();
        for (int ch = 1; ch <= MidiChannels; ++ch) {
            MidiDataChecked[ch] = true;
            MidiProgramSet[ch] = true; // no default programs unless a test asks
            MidiDataMixer[ch] = 64;
            SetStripChoice(ch, {}); // the song's own programs and pan
        }
        MidiDataMixer[0] = 64;
        MidiTempoProcent = 100;
        Song().MidiDivision = 96;
        MidiTempo = 9600; // 96 ticks = 9.6 ms
        MidiPositionChange = false;
        MidiPositionForward = -1;
        MidiTest = false;
        MidiShallClose = false;
        FirstTimeOut = false;
        SetSystemState(MidiUp);
    }
    void TearDown() override {
        sink.OnMessage(nullptr);
        SetSystemState(MidiUp);
        MidiTest = false;
        MidiShallClose = false;
    }

    // Play from the current position until the player leaves the playing
    // states, at most maxBatches batches.
    void Play(int maxBatches = 10000) {
        SetSystemState(MidiPlaying);
        // The limit ends a song that would loop for ever. Play(1) runs exactly one batch, which
        // lets a test look at the state between batches.
        for (int i = 0; i < maxBatches && IsPlayingState(); ++i)
            MidiOutCallbackFunction(0, 0, 0, 0, 0);
    }

    TCaptureSink sink;
};

// ---------------------------------------------------------------- overrides

struct TTransformCase {
    const char* name;
    // Runs after SetUp, so a case names only the settings in which it differs from the defaults.
    std::function<void()> setup;
    TEvent event;
    // An empty list means that the player swallows the event.
    std::vector<TCaptured> sent;
};

TEST_F(PlayerBatch, EveryStatusPassesTheUsersOverrides) {
    const std::vector<TTransformCase> cases = {
        {"note on moved by +12", [] { MidiTranspose = 12; }, {0, 0x90, 60, 100, 0}, {Msg(0x90, 72, 100)}},
        {"moved pitch limited to 127", [] { MidiTranspose = 12; }, {0, 0x90, 120, 100, 0}, {Msg(0x90, 127, 100)}},
        {"moved pitch limited to 0", [] { MidiTranspose = -1000; }, {0, 0x90, 5, 100, 0}, {Msg(0x90, 0, 100)}},
        {"channel 10 keeps its pitch", [] { MidiTranspose = 12; }, {0, 0x99, 36, 100, 0}, {Msg(0x99, 36, 100)}},
        {"rhythm channel keeps its pitch",
         [] {
             MidiTranspose = 12;
             MidiDataRhythm[3] = true;
         },
         {0, 0x92, 40, 100, 0},
         {Msg(0x92, 40, 100)}},
        {"unticked channel turns a note on into a note off, moved",
         [] {
             MidiTranspose = 2;
             MidiDataChecked[2] = false;
         },
         {0, 0x91, 60, 100, 0},
         {Msg(0x81, 62, 100)}},
        {"unticked channel 10: note off at its pitch",
         [] {
             MidiTranspose = 2;
             MidiDataChecked[10] = false;
         },
         {0, 0x99, 60, 100, 0},
         {Msg(0x89, 60, 100)}},
        {"a level acts on the channel's volume at once, and scales the song's volume",
         [] { MidiDataMixer[1] = 128; },
         {0, 0xB0, 7, 50, 0},
         {Msg(0xB0, 7, 127), Msg(0xB0, 7, 100)}},
        {"a channel that the song gives no volume plays at its level, its velocities as written",
         [] { MidiDataMixer[1] = 32; },
         {0, 0x90, 60, 100, 0},
         {Msg(0xB0, 7, 50), Msg(0x90, 60, 100)}},
        {"the main level scales every channel's volume",
         [] { MidiDataMixer[0] = 32; },
         {0, 0x91, 60, 100, 0},
         [] {
             std::vector<TCaptured> sent;
             for (uint8_t c = 0; c < 16; ++c)
                 sent.push_back(Msg(uint8_t(0xB0 + c), 7, 50));
             sent.push_back(Msg(0x91, 60, 100));
             return sent;
         }()},
        {"note off under transposition goes out twice",
         [] { MidiTranspose = 12; },
         {0, 0x80, 60, 0, 0},
         {Msg(0x80, 60, 0), Msg(0x80, 72, 0)}},
        {"note off twice on channel 10 too",
         [] { MidiTranspose = 12; },
         {0, 0x89, 36, 0, 0},
         {Msg(0x89, 36, 0), Msg(0x89, 48, 0)}},
        {"note off once without transposition", [] {}, {0, 0x80, 60, 0, 0}, {Msg(0x80, 60, 0)}},
        {"pan as the song says while the user leaves the strip",
         [] { MidiDataPanorama[5] = 20; },
         {0, 0xB4, 10, 100, 0},
         {Msg(0xB4, 10, 100)}},
        {"pan takes the strip's once the user moved it",
         [] {
             MidiDataPanorama[5] = 20;
             SetStripChoice(5, {false, true});
         },
         {0, 0xB4, 10, 100, 0},
         {Msg(0xB4, 10, 20)}},
        {"bank select low byte is sent", [] {}, {0, 0xB0, 32, 1, 0}, {Msg(0xB0, 32, 1)}},
        {"bank select high byte is sent", [] {}, {0, 0xB0, 0, 1, 0}, {Msg(0xB0, 0, 1)}},
        {"other controllers as written", [] {}, {0, 0xB2, 101, 0, 0}, {Msg(0xB2, 101, 0)}},
        {"program change as the song says under \"Original\"",
         [] { MidiDataComboBoxValue[4] = 68; },
         {0, 0xC3, 40, 0, 0},
         {Msg(0xC3, 40, 0)}},
        {"program change takes the drop-down's once the user chose one",
         [] {
             MidiDataComboBoxValue[4] = 68;
             SetStripChoice(4, {true, false});
         },
         {0, 0xC3, 40, 0, 0},
         {Msg(0xC3, 68, 0)}},
        {"chosen program of 128 or more sends 0",
         [] {
             MidiDataComboBoxValue[4] = 200;
             SetStripChoice(4, {true, false});
         },
         {0, 0xC3, 40, 0, 0},
         {Msg(0xC3, 0, 0)}},
        {"channel pressure as written", [] {}, {0, 0xD1, 90, 0, 0}, {Msg(0xD1, 90, 0)}},
        {"pitch bend unchanged", [] { MidiTranspose = 5; }, {0, 0xE0, 1, 64, 0}, {Msg(0xE0, 1, 64)}},
        {"measure event is sent on", [] {}, {0, 0x00, InternalEventMeasure, 1, 2}, {Msg(0x00, 2, 1, 2)}},
    };
    for (const TTransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        LoadSong({c.event});
        sink.Clear();
        Play();
        EXPECT_EQ(UntilReset(sink.Log()), c.sent);
        MidiTranspose = 0;
        MidiDataRhythm[3] = false;
    }
}

// The export walks the song by the same rules: with every kind of setting in
// play, the walk gives the very messages the player sends, in order, and
// changes none of the settings the player consumes.
TEST_F(PlayerBatch, TheExportWalkSendsWhatThePlayerSends) {
    Song().MidiTempos[1] = 4800;
    LoadSong({{0, 0x00, InternalEventTempo, 1, 0},
              {0, 0xC0, 5, 0, 0},
              {0, 0xB1, 10, 90, 0},
              {0, 0xB0, 32, 1, 0},
              {3, 0x90, 60, 100, 0},
              {0, 0x91, 62, 90, 0},
              {0, 0x92, 64, 80, 0},
              {5, 0x80, 60, 0, 0},
              {0, 0x81, 62, 0, 0},
              {7, 0x82, 64, 0, 0},
              {0, 0x99, 36, 100, 0},
              {2, 0x89, 36, 0, 0}});
    MidiDataChecked[3] = false;    // channel 3 muted
    MidiDataComboBoxValue[1] = 40; // channel 1 plays a violin
    MidiDataComboBoxChanged[1] = true;
    SetStripChoice(1, {true, false});
    MidiDataPanorama[2] = 20; // channel 2 panned by the user
    MidiDataPanoramaChanged[2] = true;
    SetStripChoice(2, {false, true});
    MidiProgramSet[4] = false; // channel 4 has no program
    MidiDataMixer[1] = 100;
    MidiTranspose = 2;
    MidiTempoProcent = 150;

    struct TCollect : TRenderTarget {
        std::vector<TCaptured> sent;
        bool Send(int64_t, TMidiShortMessage m) override {
            sent.push_back(Msg(m.Bytes[0], m.Bytes[1], m.Bytes[2], m.Bytes[3]));
            return true;
        }
    } walk;
    static const TMidiData noImage;
    EXPECT_GT(WalkSong(TakeSongOutput(noImage, ""), walk), 0);
    EXPECT_TRUE(MidiDataComboBoxChanged[1].load()); // left for the player

    Play();
    std::vector<TCaptured> played;
    for (const TCaptured& c : UntilReset(sink.Log()))
        if (c.status >= 0x80)
            played.push_back(c);
    EXPECT_EQ(walk.sent, played);
    MidiTranspose = 0;
}

// A timing of the caller's own keeps the time: one that sends each batch at
// once gets the batches' waits; one that cannot keep time gives way to the
// steady clock, and the song plays all the same.
TEST_F(PlayerBatch, AChosenTimingKeepsTimeOrGivesWayToTheSteadyClock) {
    // Stands in for a clock. Anchor answers whether this timing can keep time, and Wait notes the
    // requested wait without sleeping, so the waits can be compared exactly.
    struct TRecording : TPlayerTiming {
        bool canKeepTime = true;
        std::vector<int64_t> waits;
        bool Anchor(std::chrono::nanoseconds) override { return canKeepTime; }
        void Advance(int64_t, int64_t, int64_t, int64_t) override {}
        bool KeepsEventTimes() const override { return false; }
        void Wait(int64_t batchWait) override { waits.push_back(batchWait); }
    };
    for (const bool canKeepTime : {true, false}) {
        SCOPED_TRACE(canKeepTime);
        SetUp();
        // One tick is now 1 ms, so the deltas 10, 20 and 40 appear unchanged as waits in
        // milliseconds.
        MidiTempo = 96000; // 96 ticks = 96 ms
        LoadSong({{0, 0x90, 60, 64, 0}, {10, 0x80, 60, 0, 0}, {20, 0x90, 62, 64, 0}, {40, 0x80, 62, 0, 0}});
        TRecording timing;
        timing.canKeepTime = canKeepTime;
        sink.Clear();
        MidiPlay::Player().UseTiming(&timing);
        Play();
        // The player holds a pointer to a local object, so it must be taken back before this round
        // of the loop ends.
        MidiPlay::Player().UseTiming(nullptr);
        // Four batches have three waits between them, as the first event is due at once. A timing
        // that cannot keep time is not asked to wait at all, yet all four notes still go out.
        const std::vector<int64_t> waits = canKeepTime ? std::vector<int64_t>{10, 20, 40} : std::vector<int64_t>{};
        EXPECT_EQ(timing.waits, waits);
        EXPECT_EQ(UntilReset(sink.Log()).size(), 4u);
        EXPECT_EQ(GetSystemState(), MidiUp);
    }
}

// A change the user makes while notes sound goes out before the next event,
// and acts on the notes that sound: a mute cuts them, a level sets the
// channel's volume, a pan moves them, an instrument strikes them again.
TEST_F(PlayerBatch, AChangeWhileNotesSoundActsOnThemBeforeTheNextEvent) {
    struct TActing : TPlayerTiming {
        std::function<void()> change;
        bool Anchor(std::chrono::nanoseconds) override { return true; }
        void Advance(int64_t, int64_t, int64_t, int64_t) override {}
        bool KeepsEventTimes() const override { return false; }
        void Wait(int64_t) override {
            if (change)
                change();
            change = nullptr;
        }
    };
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<TCaptured> sent; // after the first batch, before the note offs
    } cases[] = {
        {"unticked: its notes are cut", [] { StripChecked(1, false); }, {Msg(0xB0, 120, 0)}},
        {"solo: the other channel's notes are cut", [] { StripSolo(1); }, {Msg(0xB1, 120, 0)}},
        {"a fader at 0: the channel's volume", [] { MixerLevelMoved(1, 0); }, {Msg(0xB0, 7, 0)}},
        {"the main fader: every channel's volume", [] { MixerLevelMoved(0, 32); },
         [] {
             std::vector<TCaptured> sent;
             for (uint8_t c = 0; c < 16; ++c)
                 sent.push_back(Msg(uint8_t(0xB0 + c), 7, 50));
             return sent;
         }()},
        {"a pan", [] { StripPanMoved(1, 20, Song().MidiData); }, {Msg(0xB0, 10, 20)}},
        {"an instrument: the keys down strike again",
         [] { StripEntryChosen(2, FirstProgramEntry + 40); },
         {Msg(0xC1, 40), Msg(0x81, 64, 0), Msg(0x91, 64, 90)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        LoadSong({{0, 0x90, 60, 100, 0}, {0, 0x91, 64, 90, 0}, {96, 0x80, 60, 0, 0}, {0, 0x81, 64, 0, 0}});
        TActing timing;
        timing.change = c.change;
        sink.Clear();
        MidiPlay::Player().UseTiming(&timing);
        Play();
        MidiPlay::Player().UseTiming(nullptr);
        std::vector<TCaptured> expected = {Msg(0x90, 60, 100), Msg(0x91, 64, 90)};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        expected.push_back(Msg(0x80, 60, 0));
        expected.push_back(Msg(0x81, 64, 0));
        EXPECT_EQ(UntilReset(sink.Log()), expected);
        StripUnsolo();
        MidiDataPanoramaChanged[1] = false;
    }
}

TEST_F(PlayerBatch, ProgramChangeRecordsTheSongsProgramAndInternalEventsSetTempoAndMeasure) {
    MidiDataComboBoxValue[1] = 0;
    Song().MidiTempos[7] = 1234;
    LoadSong({{0, 0xC0, 40, 0, 0}, {0, 0x00, InternalEventTempo, 7, 0}, {0, 0x00, InternalEventMeasure, 2, 3}});
    Play();
    EXPECT_EQ(MidiDataInstrumentOrg[1], 40);
    EXPECT_EQ(MidiTempo, 1234);
    EXPECT_EQ(MidiMeasureNumberDisplay, 2 * 256 + 3);
    EXPECT_EQ(UntilReset(sink.Log()), (std::vector<TCaptured>{Msg(0xC0, 40), Msg(0x00, 1, 7), Msg(0x00, 2, 2, 3)}));
}

TEST_F(PlayerBatch, PendingChannelChangesGoOutBeforeTheEventOnce) {
    MidiProgramSet[2] = false;
    MidiDataComboBoxValue[2] = 9;
    MidiDataPanorama[3] = 100;
    MidiDataPanoramaChanged[3] = true;
    MidiDataComboBoxValue[4] = 33;
    MidiDataComboBoxChanged[4] = true;
    MidiProgramSet[4] = false; // the chosen instrument stands for the program the song does not give
    LoadSong({{0, 0x90, 60, 64, 0}, {0, 0x80, 60, 0, 0}});
    Play();
    EXPECT_EQ(UntilReset(sink.Log()), (std::vector<TCaptured>{Msg(0xC1, 0), Msg(0xB2, 10, 100), Msg(0xC3, 33),
                                                              Msg(0x90, 60, 64), Msg(0x80, 60, 0)}));
    EXPECT_TRUE(MidiProgramSet[4]);
    EXPECT_FALSE(MidiDataPanoramaChanged[3]);
    EXPECT_FALSE(MidiDataComboBoxChanged[4]);
    EXPECT_TRUE(MidiProgramSet[2]);
    EXPECT_EQ(MidiDataComboBoxValue[2], 0);
}

// ---------------------------------------------------------------- the end

TEST_F(PlayerBatch, TheEndSetsUpResetsTheSynthesizerAndClearsThePosition) {
    // The glue remembers this path, and the end of the song must reset with it again, not with the
    // default bank.
    MidiOutReset("/some/bank.sf2"); // the chosen bank
    sink.Clear();
    LoadSong({{0, 0x90, 60, 64, 0}, {10, 0x80, 60, 0, 0}});
    Play();
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(MidiProgress, 0);
    EXPECT_EQ(MidiDeltaTotalOut, 0);
    EXPECT_EQ(MidiPositionForward, -1);
    // Progress and elapsed ticks return to zero, but the index stays one past the last event.
    EXPECT_EQ(MidiEventIndexOut, 2);
    std::vector<TCaptured> log = sink.Log();
    // Two notes, the reset record, 16 bank selects and 2048 note offs.
    ASSERT_EQ(log.size(), 2u + 1 + 16 + 2048);
    EXPECT_EQ(log[2], (TCaptured{true, "/some/bank.sf2"}));
}

TEST_F(PlayerBatch, PositionsOutsideTheTableFinishWithoutReadingIt) {
    struct TCase {
        const char* name;
        int32_t indexIn, indexOut;
        size_t eventsSent;
    };
    // The tables hold Held entries: a count past them plays what they hold.
    constexpr int32_t Held = 1000;
    const TCase cases[] = {
        {"full table, last event", Held, Held - 1, 1},
        {"count beyond the table", Held + 50, Held - 1, 1},
        {"position at the end", 3, 3, 0},
        {"position past the end", 3, 70000, 0},
        {"negative position", 3, -5, 0},
        {"position beyond the table", 3, Held + 7, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Song().MidiEvents[Held - 1] = MakeShortMessage(0x90, 60, 64);
        Song().MidiEventDelta[Held - 1] = 5;
        Song().MidiEventIndexIn = c.indexIn;
        MidiEventIndexOut = c.indexOut;
        MidiDeltaTotalIn = 10;
        sink.Clear();
        Play(10);
        EXPECT_EQ(GetSystemState(), MidiUp);
        EXPECT_EQ(UntilReset(sink.Log()).size(), c.eventsSent);
    }
}

TEST_F(PlayerBatch, BadTempoValuesDoNotStopTheSong) {
    // A division of 0 and a tempo slot at the end of the table.
    Song().MidiDivision = 0;
    Song().MidiTempos[255] = int64_t(1) << 40;
    LoadSong({{0, 0x00, InternalEventTempo, 255, 0}, {0, 0x90, 60, 64, 0}, {1, 0x80, 60, 0, 0}});
    MidiTempoProcent = 1000000000; // the waits stay short all the same
    Play();
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(UntilReset(sink.Log()).size(), 3u);
}

// ---------------------------------------------------------------- loop and jump

// At the end mark, before its event, the player goes back to the start
// mark: the song's channels start afresh with the state at the start mark,
// and the start mark's event follows at once (it is due at the end mark's
// time), with the tempo in force there.
TEST_F(PlayerBatch, CycleJumpsBackToTheStartMarkAtTheEndMark) {
    LoadSong({{0, 0x90, 40, 64, 0},
              {10, 0x90, 41, 64, 0},
              {10, 0x00, InternalEventTempo, 1, 0},
              {10, 0x90, 43, 64, 0},
              {10, 0x90, 44, 64, 0}});
    Song().MidiTempos[1] = 19200;
    MidiCycleStartMark = 1;
    MidiCycleEndMark = 3;
    MidiCycleStartTime = 10;
    MidiCycleStartTempo = 9600;
    int passes = 0;
    sink.OnMessage([&](const TCaptured& c) {
        if (c == Msg(0x90, 41, 64) && ++passes == 2) // the second pass's first note
            SetSystemState(MidiPaused);
    });
    Play();
    EXPECT_EQ(sink.Log(), (std::vector<TCaptured>{Msg(0x90, 40, 64), Msg(0x90, 41, 64), Msg(0x00, 1, 1),
                                                  ModeMsg({MidiStandardGM, 1u << 9}), Msg(0x90, 41, 64)}));
    EXPECT_EQ(MidiEventIndexOut, 2);
    EXPECT_EQ(MidiDeltaTotalOut, 20);
    EXPECT_EQ(MidiTempo, 9600);
    EXPECT_EQ(GetSystemState(), MidiPaused);
    MidiCycleStartMark = MidiCycleEndMark = -1;
}

// A start at a position (as a seek leaves it) sends the song's whole state
// there first, through the user's choices; the song's SysEx messages go out
// as the song sends them.
TEST_F(PlayerBatch, AChaseSendsTheSongsStateAtThePositionFirst) {
    Song().MidiSysEx = {"", std::string("\xF0\x7E\x7F\x09\x01\xF7"), std::string("\xF0\x7F\x7F\x04\x01\x00\x40\xF7")};
    LoadSong({{0, 0xB0, 64, 127, 0}, // a pedal before the reset: gone
              {0, 0xF0, 1, 0, 0},    // GM System On
              {0, 0xB0, 0, 8, 0},    // bank 8
              {0, 0xC0, 5, 0, 0},    // program 5
              {0, 0xB0, 101, 0, 0},  // bend range: RPN 0 0
              {0, 0xB0, 100, 0, 0},  //
              {0, 0xB0, 6, 12, 0},   // 12 half tones
              {0, 0xB0, 64, 127, 0}, // sustain
              {0, 0xE0, 0, 80, 0},   // bend
              {0, 0xB3, 10, 0, 0},   // channel 4 hard left
              {0, 0xD3, 33, 0, 0},   // its pressure
              {0, 0xF0, 2, 0, 0},    // master volume
              {0, 0x90, 60, 64, 0},  // here
              {10, 0xF0, 2, 0, 0},   //
              {10, 0x80, 60, 0, 0}});
    MidiDataPanorama[4] = 100;
    SetStripChoice(4, {false, true}); // the user's pan holds
    MidiEventIndexOut = 12;
    MidiPlayChase(0);
    sink.Clear();
    Play();
    const std::vector<TCaptured> expected = {ModeMsg({MidiStandardGM, 1u << 9}),
                                             SysExMsg(Song().MidiSysEx[1]),
                                             SysExMsg(Song().MidiSysEx[2]),
                                             Msg(0xB0, 0, 8),
                                             Msg(0xC0, 5),
                                             Msg(0xB0, 64, 127),
                                             Msg(0xB0, 101, 0),
                                             Msg(0xB0, 100, 0),
                                             Msg(0xB0, 6, 12),
                                             Msg(0xB0, 101, 0),
                                             Msg(0xB0, 100, 0),
                                             Msg(0xE0, 0, 80),
                                             Msg(0xB3, 10, 100),
                                             Msg(0xD3, 33),
                                             Msg(0x90, 60, 64),
                                             SysExMsg(Song().MidiSysEx[2]),
                                             Msg(0x80, 60, 0)};
    EXPECT_EQ(UntilReset(sink.Log()), expected);
    Song().MidiSysEx.assign(1, "");
}

// ---------------------------------------------------------------- batches and the test log

class PlayerTestLog : public PlayerBatch {
protected:
    void SetUp() override {
        PlayerBatch::SetUp();
        dir = std::filesystem::temp_directory_path() / ("velmora-testlog-" + std::to_string(getpid()));
        // Accepts a folder that already exists, which matters because tests call SetUp more than
        // once.
        std::filesystem::create_directories(dir);
        FileName = (dir / "song.mid").string();
        // The song must exist as a regular file, or no log is written beside it.
        std::ofstream(FileName) << "MThd";
        // The mixed case is deliberate: the log's first line is this path in lower case.
        UserProfile = "/Home/User/Options/Song.Opt";
        MidiPlaySetTestLogPaths(FileName, UserProfile);
        // Comes after the base SetUp, which switches the test mode off.
        MidiTest = true;
    }
    void TearDown() override {
        PlayerBatch::TearDown();
        std::filesystem::remove_all(dir);
    }
    // A missing log gives an empty list, so a comparison with the expected lines fails rather than
    // the reading.
    std::vector<std::string> LogLines() {
        std::ifstream in(FileName + ".testdata");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::filesystem::path dir;
};

std::string DataLine(uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0, uint8_t d3 = 0) {
    char text[32];
    // The number is built with the same function that fills the play table, so the expected line
    // follows its byte order.
    std::snprintf(text, sizeof text, "Data: %08X", MakeShortMessage(status, d1, d2, d3).Value);
    return text;
}

TEST_F(PlayerTestLog, LogsEveryMessageAndOneWaitPerBatchThenAsksToClose) {
    struct TCase {
        int64_t percent;
        std::vector<std::string> times;
    };
    for (const TCase& c :
         {TCase{100, {"Time: 500", "Time: 250", "Time: 1000"}}, TCase{200, {"Time: 250", "Time: 125", "Time: 500"}}}) {
        SCOPED_TRACE(c.percent);
        SetUp();
        MidiDataChecked[2] = false;
        MidiProgramSet[16] = false;
        Song().MidiDivision = 480;
        MidiTempo = 500000;
        Song().MidiTempos[1] = 1000000;
        MidiTempoProcent = c.percent;
        LoadSong({{0, 0x91, 50, 64, 0},                  // unticked: does not end the leading silence
                  {960, 0x90, 60, 64, 0},                // the first audible note: its silence is skipped
                  {0, 0x90, 64, 64, 0},                  // same tick, same batch
                  {480, 0x80, 60, 0, 0},                 // 500 ms later
                  {240, 0x00, InternalEventTempo, 1, 0}, // 250 ms later; then twice as slow
                  {480, 0x80, 64, 0, 0}});               // 1000 ms later
        FirstTimeOut = true;
        MidiPlay::Player().ThreadStart();
        Play();

        std::vector<std::string> expected = {
            "/home/user/options/song.opt", DataLine(0xCF, 0), DataLine(0x81, 50, 64), DataLine(0x90, 60, 64),
            DataLine(0x90, 64, 64),        c.times[0],        DataLine(0x80, 60),     c.times[1],
            DataLine(0x00, 1, 1),          c.times[2],        DataLine(0x80, 64)};
        EXPECT_EQ(LogLines(), expected);
        EXPECT_TRUE(MidiShallClose);
        EXPECT_EQ(GetSystemState(), MidiUp);
        // Once the log is closed, messages reach the synthesizer again.
        EXPECT_TRUE(sink.Log().back() == Msg(0x8F, 127, 0));
        MidiShallClose = false;
    }
}

// The log records the song's SysEx messages and each fresh start of the
// channels (a start from the beginning, a seek, a loop jump) in their place.
TEST_F(PlayerTestLog, RecordsSysExMessagesAndTheChannelsStartingAfresh) {
    Song().MidiSysEx = {"", std::string("\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7", 11)};
    Song().MidiStandard = MidiStandardGS;
    LoadSong({{0, 0xF0, 1, 0, 0}, {0, 0x90, 60, 64, 0}, {0, 0xF0, 7, 0, 0}}); // the last names no message
    FirstTimeOut = true;
    MidiPlayChase(0);
    Play();
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
        (std::vector<std::string>{"Mode: GS 0200", "SysEx: F0 41 10 42 12 40 00 7F 00 41 F7", DataLine(0x90, 60, 64)}));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("SysEx", 0) == 0; }),
              1);
    Song().MidiSysEx.assign(1, "");
    Song().MidiStandard = MidiStandardGM;
    MidiShallClose = false;
}

TEST_F(PlayerTestLog, NoLogBeforeASongWasReadNorBesideWhatIsNoFile) {
    // The thread's start silences the synthesizer; the log waits for the
    // first batch of a song.
    MidiPlay::Player().ThreadStart();
    // The test mode is already on and the paths are set, so only the lack of a played batch keeps
    // the file from being created.
    EXPECT_FALSE(std::filesystem::exists(FileName + ".testdata"));
    ASSERT_FALSE(sink.Log().empty());
    EXPECT_TRUE(sink.Log()[0].reset); // the reset itself is not a message of the log
    EXPECT_EQ(MidiEventIndexOut, 0);

    // A song path that names a folder, or nothing: no log beside it.
    for (const std::string& song : {dir.string(), (dir / "gone.mid").string()}) {
        // The first path exists but is a folder; the second lies in an existing folder but names
        // no file.
        MidiPlaySetTestLogPaths(song, UserProfile);
        FirstTimeOut = true;
        LoadSong({{0, 0x90, 60, 64, 0}});
        Play();
        EXPECT_FALSE(std::filesystem::exists(song + ".testdata")) << song;
        // Keeps a request to close made in one round from carrying over to the next.
        MidiShallClose = false;
    }
}

} // namespace
