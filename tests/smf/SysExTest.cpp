// What a song holds beside its channel messages, through the real loader:
// its SysEx messages, a RIFF wrapper around it, its default tempo, and the
// standard and drum parts its SysEx and banks make of it.
#include "LoadFixture.h"

#include "control/Export.h"
#include "control/Names.h"
#include "control/SongFacts.h"
#include "control/StripControl.h"
#include "control/Transport.h"
#include "model/SongOptions.h"
#include "playback/EventRules.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using SysExTest = LoadFixture;

// The SysEx messages as the play table names them: tick, track code, bytes.
struct Listed {
    // Absolute, summed from the deltas of the play table.
    int64_t tick;
    // Counts from 0: the second track of a format 1 file is 1.
    int32_t track;
    std::string bytes;
    // Memberwise comparison, which lets EXPECT_EQ compare whole vectors of these.
    bool operator==(const Listed&) const = default;
};
// GoogleTest finds this operator and prints a mismatch in readable form.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << "{" << l.tick << ", " << l.track << ", " << l.bytes << "}";
}

// Walks the merged play table, not the pool of messages, so the result is in playing order and
// shows a message only if an event refers to it.
std::vector<Listed> SysExListed() {
    std::vector<Listed> out;
    int64_t tick = 0;
    for (int32_t i = 0; i < Song().MidiEventIndexIn.load(); ++i) {
        // Must come before the filter: the ticks of notes and other events count towards the time
        // of the next message.
        tick += Song().MidiEventDelta[i];
        // The number of a message is asked for only once the event is known to be SysEx; an event
        // without a message leaves the pointer null and is passed over.
        if (const std::string* m = IsSysExEvent(Song().MidiEvents[i]) ? SysExMessage(Song().MidiEvents[i]) : nullptr)
            out.push_back({tick, Song().MidiSysExTrack[SysExNumber(Song().MidiEvents[i])], HexBytes(*m)});
    }
    return out;
}

// The note events: tick and message.
std::vector<std::pair<int64_t, uint32_t>> Notes() {
    std::vector<std::pair<int64_t, uint32_t>> out;
    int64_t tick = 0;
    for (int32_t i = 0; i < Song().MidiEventIndexIn.load(); ++i) {
        tick += Song().MidiEventDelta[i];
        // The mask drops the channel and the bit that tells note on from note off, so 0x80 to 0x9F
        // pass. A controller gives 0xB0 & 0xE0 = 0xA0 and SysEx gives 0xE0, so both are left out.
        if ((Song().MidiEvents[i].Bytes[0] & 0xE0) == 0x80)
            out.emplace_back(tick, Song().MidiEvents[i].Value);
    }
    return out;
}

// The length counts the body without the leading F0: the body 7E 7F 09 01 F7 is written as F0 05
// 7E 7F 09 01 F7. The closing F7 is the caller's to give; a body without it starts a split
// message.
Bytes SysEx(uint64_t delta, Bytes body) { return Vlq(delta) + Bytes{0xF0} + Vlq(body.size()) + body; }
// An F7 event adds no F0 of its own to the message. Its body either continues an open message or,
// with none open, holds raw bytes that may themselves begin with F0.
Bytes Escape(uint64_t delta, Bytes body) { return Vlq(delta) + Bytes{0xF7} + Vlq(body.size()) + body; }
// With the division of 96 used here the note lasts one quarter. Its first delta is 0, so it starts
// at the tick where the events before it end, which shows whether their ticks were carried on.
const Bytes NoteAt96 = Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0});

} // namespace

// Checks messages and notes of the same file together, since joining packets must not lose time.
// In the split case the message stays at tick 5, the note starts at 5 + 20 + 30 = 55 and ends at
// 55 + 96 = 151. The real-time bytes F8 FA in an escape are expected to leave no listed message.
TEST_F(SysExTest, MessagesAreKeptWholeAtTheirTimes) {
    const struct {
        const char* what;
        Bytes file;
        std::vector<Listed> listed;
        std::vector<std::pair<int64_t, uint32_t>> notes;
    } cases[] = {
        {"a whole message, before the notes",
         Header(0, 1, 96) + Track(SysEx(10, {0x7E, 0x7F, 0x09, 0x01, 0xF7}) + NoteAt96),
         {{10, 0, "F0 7E 7F 09 01 F7"}},
         {{10, Msg(0x90, 60, 100)}, {106, Msg(0x80, 60, 0)}}},
        {"a split message: the packets are one message at the first one's time, their ticks carried on",
         Header(0, 1, 96) +
             Track(SysEx(5, {0x43, 0x10}) + Escape(20, {0x4C, 0x00}) + Escape(30, {0x00, 0x7E, 0x00, 0xF7}) + NoteAt96),
         {{5, 0, "F0 43 10 4C 00 00 7E 00 F7"}},
         {{55, Msg(0x90, 60, 100)}, {151, Msg(0x80, 60, 0)}}},
        {"an escape holding a whole message, and one of real-time bytes",
         Header(0, 1, 96) + Track(Escape(0, {0xF8, 0xFA}) + Escape(7, {0xF0, 0x41, 0x10, 0xF7}) + NoteAt96),
         {{7, 0, "F0 41 10 F7"}},
         {{7, Msg(0x90, 60, 100)}, {103, Msg(0x80, 60, 0)}}},
        {"two messages in one event, and a split message begun in an escape",
         Header(0, 1, 96) + Track(SysEx(0, {0x01, 0xF7, 0xF0, 0x02, 0xF7}) + Escape(4, {0xF0, 0x03}) +
                                  Escape(4, {0x04, 0xF7}) + NoteAt96),
         {{0, 0, "F0 01 F7"}, {0, 0, "F0 02 F7"}, {4, 0, "F0 03 04 F7"}},
         {{8, Msg(0x90, 60, 100)}, {104, Msg(0x80, 60, 0)}}},
        {"a split message its track leaves open is closed there",
         Header(0, 1, 96) + Track(NoteAt96 + SysEx(0, {0x7E, 0x7F})),
         {{96, 0, "F0 7E 7F F7"}},
         {{0, Msg(0x90, 60, 100)}, {96, Msg(0x80, 60, 0)}}},
        {"two tracks: numbered in the order they play, each with its track",
         Header(1, 2, 96) + Track(SysEx(0, {0x01, 0xF7}) + SysEx(50, {0x03, 0xF7})) +
             Track(SysEx(20, {0x02, 0xF7}) + NoteAt96),
         {{0, 0, "F0 01 F7"}, {20, 1, "F0 02 F7"}, {50, 0, "F0 03 F7"}},
         {{20, Msg(0x90, 60, 100)}, {116, Msg(0x80, 60, 0)}}},
    };
    for (const auto& c : cases) {
        Load("sysex.mid", c.file);
        EXPECT_EQ(window->FirstReport(), "") << c.what;
        EXPECT_EQ(SysExListed(), c.listed) << c.what;
        EXPECT_EQ(Notes(), c.notes) << c.what;
        // The pool holds the listed messages and nothing else.
        EXPECT_EQ(Song().MidiSysEx.size(), c.listed.size() + 1) << c.what;
    }
}

TEST_F(SysExTest, MoreMessagesThanTwoDataBytesNumberAreKept) {
    // Numbers past 65535 take the event's third data byte.
    constexpr uint32_t count = 70000;
    Bytes events;
    // Written out as raw bytes: delta 0, F0, length 2, one data byte, F7. The data byte is masked
    // to seven bits, because a byte from 0x80 up would be a status byte inside the message.
    for (uint32_t i = 0; i < count; ++i)
        events.insert(events.end(), {0x00, 0xF0, 0x02, uint8_t(i & 0x7F), 0xF7});
    Load("many.mid", Header(0, 1, 96) + Track(events));
    EXPECT_EQ(window->FirstReport(), "");
    // One more than the messages, because their numbers start at 1.
    ASSERT_EQ(Song().MidiSysEx.size(), size_t(count) + 1);
    ASSERT_EQ(Song().MidiEventIndexIn.load(), int32_t(count));
    // The last event, at index 69999, carries number 70000 = 1 * 65536 + 4464, which does not fit
    // in two bytes.
    const TMidiShortMessage last = Song().MidiEvents[count - 1];
    EXPECT_EQ(SysExNumber(last), count);
    ASSERT_NE(SysExMessage(last), nullptr);
    // The last data byte is 69999 & 0x7F = 0x6F, so a number cut to 16 bits would fetch a message
    // with a different byte.
    EXPECT_EQ(*SysExMessage(last), std::string("\xF0") + char((count - 1) & 0x7F) + "\xF7");
}

// Wraps one and the same SMF in several RIFF layouts and expects the same song from them, then
// exports it and expects the bare file back.
TEST_F(SysExTest, RiffMidiFilesAreUnwrapped) {
    const Bytes smf = Header(0, 1, 96) + Track(SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}) + NoteAt96);
    // RIFF sizes are little-endian, unlike the big-endian lengths in the SMF inside.
    auto le = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    auto riff = [&](const Bytes& chunks) {
        // The size counts the four bytes of the form type RMID as well as the chunks, but not RIFF
        // and the size field.
        return Bytes{'R', 'I', 'F', 'F'} + le(uint32_t(chunks.size() + 4)) + Bytes{'R', 'M', 'I', 'D'} + chunks;
    };
    const Bytes data = Bytes{'d', 'a', 't', 'a'} + le(uint32_t(smf.size())) + smf;
    // An odd-length chunk before the data is padded to an even length.
    const Bytes info = Bytes{'L', 'I', 'S', 'T'} + le(3) + Bytes{'a', 'b', 'c', 0};
    // The data chunk stands alone, after another chunk and before one. The second name ends in
    // .mid, so the wrapper has to be recognised there without the .rmi extension.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {{"song.rmi", riff(data)}, {"wrapped.mid", riff(info + data)}, {"SONG.RMI", riff(data + info)}};
    for (const auto& c : cases) {
        Load(c.name, c.file);
        EXPECT_EQ(window->FirstReport(), "") << c.name;
        EXPECT_EQ(outcome, TLoadOutcome::Loaded) << c.name;
        EXPECT_EQ(Song().MidiData.Length, int64_t(smf.size())) << c.name; // the image is the SMF
        EXPECT_EQ(SysExListed(), (std::vector<Listed>{{0, 0, "F0 7E 7F 09 01 F7"}})) << c.name;
        EXPECT_EQ(Notes().size(), 2u) << c.name;
    }
    EXPECT_TRUE(IsSongPath("/music/Song.RMI"));
    // The MIDI export of a RIFF MIDI file is the Standard MIDI File it holds.
    TExportJob job;
    // The song in memory at this point is the last one the loop loaded.
    const std::string out = (dir / "out.mid").string();
    // PrepareExport fills the job that RunExport carries out, so a failure here ends the test
    // before an unprepared job is run.
    ASSERT_EQ(PrepareExport(TExportKind::Midi, out, Song().MidiData, job), "");
    ASSERT_EQ(RunExport(job), "");
    std::ifstream exported(out, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(exported), {}), smf);

    // A well-formed wrapper with only the LIST chunk must fail with its own message.
    Load("empty.rmi", riff(info));
    EXPECT_EQ(window->FirstReport(), "The RIFF MIDI file \"empty.rmi\" holds no MIDI data");
    EXPECT_EQ(outcome, TLoadOutcome::Failed);
}

TEST_F(SysExTest, ASongWithoutATempoPlaysAt120QuartersAMinute) {
    // The second note ends at tick 96 + 288 = 384, which is four quarters of 96 ticks.
    Load("plain.mid", Header(0, 1, 96) + Track(NoteAt96 + Ev(0, {0x90, 62, 100}) + Ev(288, {0x80, 62, 0})));
    // Microseconds per quarter: 60000000 / 120. Four quarters of 500 ms make the 2000 ms expected
    // below.
    EXPECT_EQ(MidiTempo.load(), 500000);
    SetSystemState(MidiUp);
    EXPECT_EQ(SongTotalMs(), 2000); // four quarters
}

namespace {

const Bytes GmOn = SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
// Differs from GM System On only in the byte before F7: 03 instead of 01.
const Bytes Gm2On = SysEx(0, {0x7E, 0x7F, 0x09, 0x03, 0xF7});
// The checksum 0x41 covers address and value only: 40 + 00 + 7F + 00 = BF, whose low seven bits
// are 3F, and 80 - 3F = 41 in hex. The device byte is outside the sum, so another device id needs
// no new checksum.
Bytes GsReset(uint8_t device = 0x10) {
    return SysEx(0, {0x41, device, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
}
const Bytes XgOn = SysEx(0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
// GS: the part of block x uses drum map mm (0: a melodic part).
Bytes GsRhythm(uint8_t block, uint8_t map) {
    // Block numbers are not channel numbers throughout: in the cases below block 0 is channel 10,
    // 2 is channel 2, A is channel 11 and B is channel 12. The 0 before F7 stands where the
    // checksum goes and is not computed, so these cases rely on the loader not rejecting the
    // message for it.
    return SysEx(0, {0x41, 0x10, 0x42, 0x12, 0x40, uint8_t(0x10 | block), 0x15, map, 0x00, 0xF7});
}
// Controllers 0 and 32 carry the high and low byte of the bank. Channels count from 1 here, so
// channel 10 gives status 0xB9. No program change follows.
Bytes Bank(int ch, uint8_t msb, uint8_t lsb = 0) {
    return Ev(0, {uint8_t(0xB0 + ch - 1), 0, msb}) + Ev(0, {uint8_t(0xB0 + ch - 1), 32, lsb});
}
// Writes the note off too, 96 ticks later. In the cases below it marks the end of the song's
// start, since settings after the first note are expected not to count.
Bytes NoteOn(int ch) { return Ev(0, {uint8_t(0x90 + ch - 1), 60, 100}) + Ev(96, {uint8_t(0x80 + ch - 1), 60, 0}); }

} // namespace

// Pins two decisions. The standard comes from the last reset before the first note or, without a
// reset, from hints such as bank 127, bank 120 or a GS parameter. The drum parts then follow that
// standard's rules: the same bank 127 on channel 3 makes a drum part under XG and none under GS.
TEST_F(SysExTest, TheStandardAndTheDrumPartsComeFromTheSong) {
    const struct {
        const char* what;
        Bytes events;
        TMidiStandard standard;
        // The complete list, in ascending order, as the scan below collects it; an empty list
        // means that channel 10 is melodic too.
        std::vector<int> drums; // the drum channels
        int bankChannel = 0;    // a channel whose starting bank is checked
        uint8_t msb = 0, lsb = 0;
    } cases[] = {
        {"no SysEx, no bank: GM", NoteOn(1) + NoteOn(10), MidiStandardGM, {10}},
        {"GM System On", GmOn + NoteOn(10), MidiStandardGM, {10}},
        {"GM2 On", Gm2On + NoteOn(10), MidiStandardGM2, {10}},
        {"GS reset", GsReset() + NoteOn(10), MidiStandardGS, {10}},
        {"GS reset of another device id", GsReset(0x13) + NoteOn(10), MidiStandardGS, {10}},
        {"XG System On", XgOn + NoteOn(10), MidiStandardXG, {10}},
        {"the SC-88's mode set: GS",
         SysEx(0, {0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x01, 0x00, 0xF7}) + NoteOn(10),
         MidiStandardGS,
         {10}},
        {"XG's all-parameter reset: XG",
         SysEx(0, {0x43, 0x11, 0x4C, 0x00, 0x00, 0x7F, 0x00, 0xF7}) + NoteOn(10),
         MidiStandardXG,
         {10}},
        {"a Yamaha message for another device is no XG reset",
         SysEx(0, {0x43, 0x20, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}) + NoteOn(10),
         MidiStandardGM,
         {10}},
        {"GS: a drum part on channel 11", GsReset() + GsRhythm(0xA, 1) + NoteOn(11), MidiStandardGS, {10, 11}},
        {"GS: channel 10 melodic, channel 2 drums",
         GsReset() + GsRhythm(0, 0) + GsRhythm(2, 2) + NoteOn(10),
         MidiStandardGS,
         {2}},
        {"GS: a rhythm part set after the channel's first note does not count",
         GsReset() + NoteOn(11) + GsRhythm(0xA, 1),
         MidiStandardGS,
         {10}},
        {"XG: MSB 127 makes a drum part", XgOn + Bank(3, 127) + NoteOn(3), MidiStandardXG, {3, 10}, 3, 127, 0},
        {"XG: MSB 0 makes channel 10 melodic", XgOn + Bank(10, 0, 1) + NoteOn(10), MidiStandardXG, {}, 10, 0, 1},
        {"GM2: bank 120 drums, 121 melodic",
         Gm2On + Bank(5, 120) + Bank(10, 121, 2) + NoteOn(5) + NoteOn(10),
         MidiStandardGM2,
         {5},
         10,
         121,
         2},
        {"GS: banks do not change drum parts", GsReset() + Bank(3, 127) + NoteOn(3), MidiStandardGS, {10}, 3, 127, 0},
        {"no reset, MSB 127: XG", Bank(4, 127) + NoteOn(4), MidiStandardXG, {4, 10}},
        {"no reset, bank 120: GM2", Bank(4, 120) + NoteOn(4), MidiStandardGM2, {4, 10}},
        {"no reset, a GS parameter: GS", GsRhythm(0xB, 1) + NoteOn(12), MidiStandardGS, {10, 12}},
        {"the last reset before the first note counts", GmOn + GsReset() + NoteOn(1) + XgOn, MidiStandardGS, {10}},
        {"a reset after a drum part makes channel 10 the only one again",
         GsReset() + GsRhythm(0xA, 1) + GsReset() + NoteOn(11),
         MidiStandardGS,
         {10}},
        {"the bank after the first note is not the starting bank",
         Bank(2, 8, 1) + NoteOn(2) + Bank(2, 16),
         MidiStandardGM,
         {10},
         2,
         8,
         1},
    };
    for (const auto& c : cases) {
        Load("standard.mid", Header(0, 1, 96) + Track(c.events));
        // Stops at the first case that reports something, since the song's state would say little
        // after that.
        ASSERT_EQ(window->FirstReport(), "") << c.what;
        EXPECT_EQ(Song().MidiStandard, c.standard) << c.what;
        std::vector<int> drums;
        // The table is indexed by channel number from 1.
        for (int ch = 1; ch <= MidiChannels; ++ch)
            if (Song().MidiChannelStart[ch].Drum)
                drums.push_back(ch);
        EXPECT_EQ(drums, c.drums) << c.what;
        // The strips name a drum part's kit, and channel 10's instrument
        // where the song makes it melodic.
        for (int ch : {10, 11, 12})
            EXPECT_EQ(OriginalEntryCaption(ch), std::find(drums.begin(), drums.end(), ch) != drums.end()
                                                    ? "Original (Standard Kit)"
                                                    : "Original (Acoustic Grand Piano)")
                << c.what << ", channel " << ch;
        // Channels start at 1, so 0, the default, marks a case without a bank check.
        if (c.bankChannel != 0) {
            const TMidiChannelStart& start = Song().MidiChannelStart[c.bankChannel];
            EXPECT_TRUE(start.BankSet) << c.what;
            EXPECT_EQ(std::make_pair(start.BankMsb, start.BankLsb), std::make_pair(c.msb, c.lsb)) << c.what;
        }
    }
}

TEST_F(SysExTest, TheSongsOptionsChooseTheStandard) {
    // Points the user data folder at the test's own folder, so that options saved below stay out
    // of the user's real ones; the 1 replaces a value already set.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // Channel 3 becomes a drum part through bank 127, while channel 1 sets bank 0:0, which equals
    // the default and must not be shown.
    const Bytes song = Header(0, 1, 96) + Track(XgOn + Bank(3, 127) + NoteOn(3) + Bank(1, 0) + NoteOn(1));
    Load("xg.mid", song);
    EXPECT_EQ(StandardPanelText(), "XG");
    EXPECT_EQ(StripStartText(3), "drums, bank 127:0");
    EXPECT_EQ(StripStartText(10), "drums");
    EXPECT_EQ(StripStartText(1), ""); // bank 0:0 is no news
    // Bit n stands for channel n + 1: bits 2 and 9 are channels 3 and 10.
    EXPECT_EQ(SongDrumChannels(), (1u << 2) | (1u << 9));

    // Chosen and saved, it holds when the song is opened again; the
    // channels follow the chosen standard.
    ChooseSongStandard(3);
    EXPECT_EQ(Song().MidiStandard, MidiStandardGS);
    // Bank 127 makes a drum part under XG but not under GS, so the choice has to work out the
    // channels anew.
    EXPECT_FALSE(Song().MidiChannelStart[3].Drum);
    EXPECT_EQ(SongDrumChannels(), 1u << 9); // the player's drum parts follow
    MapStripEntry(3);
    EXPECT_FALSE(MidiDataRhythm[3]); // and the strip keeps them
    // Has to precede the next load, which can only find the choice if it was written.
    EXPECT_EQ(SaveSongOptions(), "");
    Load("xg.mid", song);
    // The file still holds the XG reset, so this choice can only come from the saved options.
    EXPECT_EQ(Song().MidiStandardChoice, 3);
    EXPECT_EQ(StandardPanelText(), "GS");
    // The bank is still told, as it was set in the song; only the drum part is gone.
    EXPECT_EQ(StripStartText(3), "bank 127:0");
    EXPECT_EQ(SongDrumChannels(), 1u << 9); // the options' standard, not the detected one

    // An options file from before the choice existed (0 in its slot), or
    // with a value that names no standard, keeps the detected one.
    for (int32_t slot : {0, 9, -1}) {
        // Starts from the current slots and changes one, so the other options stay as they are. In
        // the first round the choice is still 3, which shows that a 0 takes a standing choice back
        // instead of being ignored.
        TOptionSlots slots = SongOptionSlots();
        slots.Slot[73] = slot;
        ApplyOptionSlots(slots, Song().MidiData);
        EXPECT_EQ(Song().MidiStandardChoice, 0) << slot;
        EXPECT_EQ(Song().MidiStandard, MidiStandardXG) << slot;
        EXPECT_TRUE(Song().MidiChannelStart[3].Drum) << slot;
    }
    // The environment belongs to the whole process, so the setting would outlast this test. The
    // checks above are EXPECTs, which do not leave the function, so a failed one does not skip
    // this line.
    unsetenv("XDG_DATA_HOME");
}
