// What a loaded song sends to the synthesizer: the real loader, the strips
// and the player's rules, the player's batches driven on the test thread into
// a capture sink. Every program, bank and pan goes out as the file says until
// the user changes the strip; a seek sends the song's state at the target.
#include "control/SongControl.h"
#include "control/StripControl.h"
#include "control/Transport.h"
#include "model/ChannelStrip.h"
#include "musicxml/ScoreSupport.h"
#include "playback/CaptureSink.h"
#include "playback/EventRules.h"
#include "playback/UnitMidiPlay.h"
#include "support/SmfBytes.h"

#include <algorithm>
#include <map>

namespace {

// Three sections on channel 1 with their own instruments; channel 2 hard
// left in bank 8, variation 1; channel 3 with a bend range of 12 half tones,
// a bend, volume, expression and the sustain pedal; a long rest, channel 2
// hard right, a last note.
const Bytes OutputSong =
    Header(0, 1, 96) +
    Track(Ev(0, {0xC0, 0}) + Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}) + Ev(0, {0xC0, 40}) +
          Ev(0, {0x90, 62, 100}) + Ev(96, {0x80, 62, 0}) + Ev(0, {0xC0, 73}) + Ev(0, {0x90, 64, 100}) +
          Ev(96, {0x80, 64, 0}) + Ev(0, {0xB1, 10, 0}) + Ev(0, {0xB1, 0, 8}) + Ev(0, {0xB1, 32, 1}) + Ev(0, {0xC1, 4}) +
          Ev(0, {0x91, 67, 100}) + Ev(96, {0x81, 67, 0}) + Ev(0, {0xB2, 101, 0}) + Ev(0, {0xB2, 100, 0}) +
          Ev(0, {0xB2, 6, 12}) + Ev(0, {0xE2, 0, 0x50}) + Ev(0, {0xB2, 7, 50}) + Ev(0, {0xB2, 11, 80}) +
          Ev(0, {0xB2, 64, 127}) + Ev(0, {0x92, 69, 100}) + Ev(96, {0x82, 69, 0}) + Ev(96 * 16, {0xB1, 10, 127}) +
          Ev(0, {0x92, 71, 100}) + Ev(96, {0x82, 71, 0}));

// Sends each batch at once: the song plays in no time.
struct TNoWait : TPlayerTiming {
    bool Anchor(std::chrono::nanoseconds) override { return true; }
    void Advance(int64_t, int64_t, int64_t, int64_t) override {}
    bool KeepsEventTimes() const override { return false; }
    void Wait(int64_t) override {}
};

// What a channel sounds with at a note-on, read off the messages sent.
struct TSounding {
    int program = 0, bankMsb = 0, bankLsb = 0, pan = 64, bendRange = 2, bend = 8192, volume = 100, expression = 127,
        sustain = 0;
    bool operator==(const TSounding&) const = default;
};

// Every note-on's channel state, in the order the notes went out: "c:key".
std::map<std::string, TSounding> NoteStates(const std::vector<TCaptured>& log) {
    TSounding channels[16];
    int rpnMsb[16], rpnLsb[16];
    std::fill(std::begin(rpnMsb), std::end(rpnMsb), 127);
    std::fill(std::begin(rpnLsb), std::end(rpnLsb), 127);
    std::map<std::string, TSounding> notes;
    for (const TCaptured& c : log) {
        const int ch = c.status & 0x0F;
        TSounding& s = channels[ch];
        if (!c.other.empty()) { // a fresh start of the channels
            for (TSounding& t : channels)
                t = TSounding();
            continue;
        }
        switch (c.status & 0xF0) {
        case 0x90:
            if (c.data2 > 0)
                notes[std::to_string(ch + 1) + ":" + std::to_string(c.data1)] = s;
            break;
        case 0xC0: s.program = c.data1; break;
        case 0xE0: s.bend = c.data1 | (c.data2 << 7); break;
        case 0xB0:
            switch (c.data1) {
            case 0: s.bankMsb = c.data2; break;
            case 32: s.bankLsb = c.data2; break;
            case 10: s.pan = c.data2; break;
            case 7: s.volume = c.data2; break;
            case 11: s.expression = c.data2; break;
            case 64: s.sustain = c.data2; break;
            case 101: rpnMsb[ch] = c.data2; break;
            case 100: rpnLsb[ch] = c.data2; break;
            case 6:
                if (rpnMsb[ch] == 0 && rpnLsb[ch] == 0)
                    s.bendRange = c.data2;
                break;
            default: break;
            }
            break;
        default: break;
        }
    }
    return notes;
}

class SongOutput : public ScoreFixture {
public:
    TCaptureSink sink;
    TNoWait timing;
    void SetUp() override {
        ScoreFixture::SetUp();
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        Convert(std::string(OutputSong.begin(), OutputSong.end()), "song.mid");
        ASSERT_EQ(outcome, TLoadOutcome::Loaded);
        SetSystemState(MidiUp);
        MidiPlay::Player().UseTiming(&timing);
    }
    void TearDown() override {
        MidiPlay::Player().UseTiming(nullptr);
        SetSystemState(MidiUp);
        unsetenv("XDG_DATA_HOME");
        ScoreFixture::TearDown();
    }
    // Plays on from where the song is until it ends or stops.
    std::vector<TCaptured> PlayOn() {
        sink.Clear();
        for (int i = 0; i < 1000 && (GetSystemState() == MidiPlaying); ++i)
            MidiOutCallbackFunction(0, 0, 0, 0, 0);
        return sink.Log();
    }
};

TEST_F(SongOutput, EveryProgramBankAndPanGoesOutAsTheFileSays) {
    TransportPlay();
    const std::map<std::string, TSounding> notes = NoteStates(PlayOn());
    EXPECT_EQ(notes.at("1:60").program, 0);
    EXPECT_EQ(notes.at("1:62").program, 40); // the second section's instrument, not the last one
    EXPECT_EQ(notes.at("1:64").program, 73);
    EXPECT_EQ(notes.at("2:67"), (TSounding{4, 8, 1, 0})); // hard left, bank 8 variation 1
    // The strips show what the song set last.
    EXPECT_EQ(MidiDataInstrumentOrg[1].load(), 73);
}

// The pan bar shows the pan the song has set where the player is, until the
// user moves it.
TEST_F(SongOutput, ThePanBarsFollowTheSong) {
    TMidiData& image = Song().MidiData;
    const auto panShown = [&] {
        StripStep(2, image);
        return ChannelStrips[2].Pan;
    };
    TransportPlay();
    for (int i = 0; i < 1000 && MidiEventIndexOut < 14; ++i) // past channel 2's note
        MidiOutCallbackFunction(0, 0, 0, 0, 0);
    EXPECT_EQ(panShown(), 0);
    PlayOn();
    EXPECT_EQ(panShown(), 127); // the end's pan
    TransportPlay();
    ASSERT_TRUE(TransportSeekToMs(10));
    MidiOutCallbackFunction(0, 0, 0, 0, 0); // the chase
    EXPECT_EQ(panShown(), 64);              // nothing set yet at 10 ms
    StripPanMoved(2, 30, image);
    PlayOn();
    EXPECT_EQ(panShown(), 30);
}

TEST_F(SongOutput, TheUsersChoiceHoldsForItsChannelFromThenOn) {
    StripEntryChosen(1, 3); // Oboe
    StripEntryChosen(3, 3); // on a channel the song gives no program
    StripPanMoved(2, 100, Song().MidiData);
    TransportPlay();
    const std::map<std::string, TSounding> notes = NoteStates(PlayOn());
    for (const char* note : {"1:60", "1:62", "1:64", "3:69", "3:71"})
        EXPECT_EQ(notes.at(note).program, 68) << note;
    EXPECT_EQ(notes.at("2:67").pan, 100);
    EXPECT_EQ(notes.at("2:67").program, 4); // the song's own on the channels the user left
    // One of the General MIDI instruments of the box holds the same way.
    StripEntryChosen(1, 6 + 52); // Choir Aahs
    TransportPlay();
    for (const auto& [note, state] : NoteStates(PlayOn())) {
        if (note.rfind("1:", 0) == 0) {
            EXPECT_EQ(state.program, 52) << note;
        }
    }
    // "Original" again: the song's own instruments.
    StripEntryChosen(1, 0);
    TransportPlay();
    EXPECT_EQ(NoteStates(PlayOn()).at("1:62").program, 40);
}

TEST_F(SongOutput, ASeekSendsTheSongsStateAtTheTargetAndNothingOfTheOldPosition) {
    const int64_t last = SongMsAtEvent(Song().MidiEventIndexIn - 2); // the last note
    struct TCase {
        const char* name;
        int64_t from, to;
    };
    for (const TCase& c : {TCase{"forward into the long rest", 0, last - 100}, TCase{"back from the end", last, 10}}) {
        SCOPED_TRACE(c.name);
        TransportPlay();
        ASSERT_TRUE(TransportSeekToMs(c.from));
        PlayOn();
        TransportPlay();
        ASSERT_TRUE(TransportSeekToMs(c.to));
        EXPECT_EQ(SongElapsedMs(), c.to);
        const std::vector<TCaptured> log = PlayOn();
        ASSERT_FALSE(log.empty());
        EXPECT_FALSE(log.front().other.empty()) << "the channels start afresh first";
        const std::map<std::string, TSounding> notes = NoteStates(log);
        if (c.to > 10) {
            EXPECT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes.at("3:71"), (TSounding{0, 0, 0, 64, 12, 0x50 << 7, 50, 80, 127}));
        } else {
            EXPECT_EQ(notes.at("1:62"), (TSounding{40})); // nothing of the end stays
            EXPECT_EQ(notes.at("3:69").sustain, 127);
            EXPECT_EQ(notes.at("3:69").bendRange, 12);
        }
    }
}

// The instruments kept in memory for a song are the ones its standard's
// bank selects choose.
TEST(SongPresetsByStandard, BanksAreReadAsTheStandardReadsThem) {
    struct TCase {
        TMidiStandard standard;
        uint8_t msb, lsb;
        TPreset kept;
    };
    const TCase cases[] = {{MidiStandardGS, 8, 3, {8, 4}},
                           {MidiStandardXG, 0, 3, {3, 4}},
                           {MidiStandardXG, 127, 0, {128, 4}},
                           {MidiStandardGM2, 121, 2, {2, 4}},
                           {MidiStandardGM2, 120, 0, {128, 4}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.standard) * 1000 + c.msb);
        MidiModelInitialisation();
        Song().MidiStandard = c.standard;
        SetSongDrumChannels(1u << 9);
        Song().MidiEvents[0] = MakeShortMessage(0xB2, 0, c.msb);
        Song().MidiEvents[1] = MakeShortMessage(0xB2, 32, c.lsb);
        Song().MidiEvents[2] = MakeShortMessage(0xC2, 4);
        Song().MidiEventIndexIn = 3;
        const std::vector<TPreset> kept = SongPresets();
        EXPECT_NE(std::find(kept.begin(), kept.end(), c.kept), kept.end());
    }
    MidiModelInitialisation();
}

} // namespace
