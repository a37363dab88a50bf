// Damaged and unusual layouts found by fuzzing: each file is given as the hex
// of the whole file, and the test shows the events the song really holds and
// the report it gives.
#include "LoadFixture.h"

#include "playback/PlayClock.h"

#include <utility>
#include <vector>

using HardeningTest = LoadFixture;

namespace {

// Takes two digits per byte, so "4d54" gives 0x4D and 0x54. An odd digit at the end is dropped
// without a word, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes Hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

using Entries = std::vector<std::pair<int64_t, uint32_t>>; // tick, message

// Turns the stored deltas back into absolute ticks by a running sum: deltas of 0, 0, 96, 0 become
// the ticks 0, 0, 96, 96 of TwoNotes. The sum has 64 bits because one test goes past 2^31.
Entries SongEntries() {
    Entries out;
    int64_t tick = 0;
    for (int i = 0; i < Song().MidiEventIndexIn.load(); ++i) {
        tick += Song().MidiEventDelta[i];
        out.emplace_back(tick, Song().MidiEvents[i].Value);
    }
    return out;
}

// Two tracks of one note each: 60 on channel 1 and 64 on channel 2, from
// tick 0 to tick 96.
const Entries TwoNotes = {
    {0, Msg(0x90, 0x3C, 0x40)}, {0, Msg(0x91, 0x40, 0x40)}, {96, Msg(0x80, 0x3C, 0)}, {96, Msg(0x81, 0x40, 0)}};

// Twelve bytes of data follow the chunk's head of eight: four for each note event and four for the
// end of track. The test that falsifies the length counts on this layout.
const Bytes NoteTrack = Track(Ev(0, {0x90, 0x3C, 0x40}) + Ev(0x60, {0x80, 0x3C, 0}));

} // namespace

// Whole entry lists are compared, so a note that is lost, doubled or moved shows up, not just a
// wrong count. Where the header announces one track and two follow, reading the second would
// double each entry. At equal ticks the first track's events come before the second's.
TEST_F(HardeningTest, LayoutsKeepEveryNote) {
    const struct {
        const char* what;
        Bytes file;
        Entries entries;
    } cases[] = {
        {"a system exclusive message without a closing F7: kept, closed at its track's end",
         Hex("4d546864000000060001000200604d54726b0000001200f0037e7f0900903c4060803c0000ff2f004d54726b0000000c"
             "009140406081400000ff2f00"),
         {{0, Msg(0xF0, 1)},
          {0, Msg(0x90, 0x3C, 0x40)},
          {0, Msg(0x91, 0x40, 0x40)},
          {96, Msg(0x80, 0x3C, 0)},
          {96, Msg(0x81, 0x40, 0)}}},
        {"a system exclusive message of one byte, F7: nothing to send",
         Header(0, 1, 96) + Track(Ev(0, {0xF0, 0x01, 0xF7}) + Ev(0, {0x90, 0x3C, 0x40}) + Ev(0x60, {0x80, 0x3C, 0})),
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
        {"an escape (F7) event",
         Header(0, 1, 96) +
             Track(Ev(0, {0xF7, 0x02, 0xF3, 0x01}) + Ev(0, {0x90, 0x3C, 0x40}) + Ev(0x60, {0x80, 0x3C, 0})),
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
        {"an unknown chunk between tracks",
         Hex("4d546864000000060001000300604d54726b0000000c00903c4060803c0000ff2f00584649480000000b0092307f00923"
             "17f00c2054d54726b0000000c009140406081400000ff2f00"),
         TwoNotes},
        {"a track without end of track",
         Hex("4d546864000000060001000200604d54726b0000000800903c4060803c004d54726b0000000c0091404060814000"
             "00ff2f00"),
         TwoNotes},
        {"zero padding after the last track",
         Header(0, 1, 96) + NoteTrack + Bytes(64, 0),
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
        {"a header chunk of length 8",
         Bytes{'M', 'T', 'h', 'd'} + Be(8, 4) + Be(0, 2) + Be(1, 2) + Be(96, 2) + Be(0, 2) + NoteTrack,
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
        {"bytes after the tracks the header announces",
         Header(0, 1, 96) + NoteTrack + NoteTrack,
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
        {"a meta event of 70000 bytes",
         Header(0, 1, 96) +
             Track(Ev(0, {0x90, 0x3C, 0x40}) + Meta(0, 0x7F, std::string(70000, '\x91')) + Ev(0x60, {0x80, 0x3C, 0})),
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
        {"an escape event of 70000 bytes",
         Header(0, 1, 96) + Track(Ev(0, {0x90, 0x3C, 0x40}) + Ev(0, Bytes{0xF7} + Vlq(70000) + Bytes(70000, 0x91)) +
                                  Ev(0x60, {0x80, 0x3C, 0})),
         {{0, Msg(0x90, 0x3C, 0x40)}, {96, Msg(0x80, 0x3C, 0)}}},
    };
    // The rows are loaded one after the other into the same fixture, so a row also fails if
    // something of the song before it is left over.
    for (const auto& c : cases) {
        Load("song.mid", c.file);
        EXPECT_EQ(window->FirstReport(), "") << c.what;
        EXPECT_EQ(Errors, 0) << c.what;
        EXPECT_EQ(SongEntries(), c.entries) << c.what;
    }
}

TEST_F(HardeningTest, ALengthPastTheFileFallsBackToTheEndOfTrack) {
    // The first track claims 200 bytes: it ends at its end-of-track event,
    // and the second track is still read.
    Bytes first = NoteTrack;
    // Byte 7 is the lowest byte of the chunk's big-endian length, after the four letters of the
    // id. It goes from 12 to 200, while only 32 bytes of the file are left there: this track's 12
    // and the 20 of the next chunk.
    first[7] = 200;
    Load("song.mid", Header(1, 2, 96) + first + Track(Ev(0, {0x91, 0x40, 0x40}) + Ev(0x60, {0x81, 0x40, 0})));
    EXPECT_EQ(window->FirstReport(), "");
    // The note on channel 2 stands only in the second chunk, so it would be missing if the first
    // track had swallowed the rest of the file.
    EXPECT_EQ(SongEntries(), TwoNotes);
}

TEST_F(HardeningTest, TicksPastTwoToThe31AreCarriedInEveryFormat) {
    // Nine meta events of 268435455 ticks each before the note's end.
    Bytes metas;
    // 0x0FFFFFFF is the largest delta that four variable-length bytes can hold, so it takes
    // several events to get past 2^31.
    for (int i = 0; i < 9; ++i)
        metas = metas + Meta(0x0FFFFFFF, 0x7F, "x");
    // The note's end has a delta of 0 of its own. The meta events leave no entry in the song, yet
    // their ticks have to be carried over to that end, or the note would stop at tick 0.
    const Bytes events = Ev(0, {0x90, 0x3C, 0x40}) + metas + Ev(0, {0x80, 0x3C, 0});
    // The cast makes the product 64 bits wide; in int it would overflow, as 2415919095 is more
    // than 2147483647.
    const int64_t end = 9 * int64_t(0x0FFFFFFF);
    ASSERT_EQ(end, 2415919095);
    const Entries expected = {{0, Msg(0x90, 0x3C, 0x40)}, {end, Msg(0x80, 0x3C, 0)}};

    Load("format0.mid", Header(0, 1, 96) + Track(events));
    EXPECT_EQ(SongEntries(), expected);
    // With a second track the events have to be merged by tick, so the large sum is checked on
    // that path too. The conductor track holds just a name and adds no entry.
    Load("format1.mid", Header(1, 2, 96) + Track(Meta(0, 0x03, "conductor")) + Track(events));
    EXPECT_EQ(window->FirstReport(), "");
    EXPECT_EQ(SongEntries(), expected);
}

TEST_F(HardeningTest, SmpteDivisionPlaysByTheFrame) {
    // A negative high byte marks a division by frames: 0xE7 is -25 and means 25 frames a second,
    // and the low byte 0x28 gives 40 ticks a frame. The song is then held as 25 * 40 = 1000 ticks
    // to a quarter lasting 1000000 microseconds, which is one second. 0xE3 is -29 and stands for
    // 29.97 frames, counted as 30.
    const struct {
        int division;
        int64_t ticksPerQuarter, tempo;
    } cases[] = {
        {0xE728, 25 * 40, 1000000}, // 25 frames of 40 ticks a second
        {0xE850, 24 * 80, 1000000},
        {0xE278, 30 * 120, 1000000},
        {0xE350, 30 * 80, 1001001}, // 29.97 frames: 30 frames last 1.001001 s
    };
    for (const auto& c : cases) {
        // The song's own tempo event does not count.
        Load("smpte.mid",
             Header(0, 1, c.division) + Track(Meta(0, 0x51, std::string("\x07\xA1\x20", 3)) +
                                              Ev(0, {0x90, 0x3C, 0x40}) + Ev(c.ticksPerQuarter, {0x80, 0x3C, 0})));
        EXPECT_EQ(window->FirstReport(), "") << c.division;
        EXPECT_EQ(Song().MidiDivision.load(), c.ticksPerQuarter) << c.division;
        // The file's own tempo event says 0x07A120, or 500000; that value here would mean the
        // event had been followed.
        EXPECT_EQ(MidiTempo.load(), c.tempo) << c.division;
        EXPECT_EQ(SongEntries(), (Entries{{0, Msg(0x90, 0x3C, 0x40)}, {c.ticksPerQuarter, Msg(0x80, 0x3C, 0)}}))
            << c.division;
    }
    // 25 frames of 40 ticks: a thousand ticks last one second.
    EXPECT_EQ(MidiDeltaMilliseconds(1000, 1000000, 1000, 100), 1000);
    // The next song with a metrical division plays by its tempo again.
    Load("song.mid", Header(0, 1, 96) + Track(Meta(0, 0x51, std::string("\x07\xA1\x20", 3)) + NoteTrack));
    // Neither the ticks per quarter nor the fixed tempo of the frame songs may outlast them: this
    // load has to bring back the header's 96 and the 500000 of its tempo event.
    EXPECT_EQ(Song().MidiDivision.load(), 96);
    EXPECT_EQ(MidiTempo.load(), 500000);
}

TEST_F(HardeningTest, OneReportCountsOneError) {
    // A tempo event carries three bytes of data; with a single one it is reported as a failure.
    Load("bad.mid", Header(0, 1, 96) + Track(Meta(0, 0x51, "\x01")));
    EXPECT_EQ(window->reports.size(), 1u);
    // Exactly 1, so showing the report must not count the same failure a second time.
    EXPECT_EQ(Errors, 1);
}
