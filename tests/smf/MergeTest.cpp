#include "LoadFixture.h"

using MergeTest = LoadFixture;

TEST_F(MergeTest, TracksMergeInTimeOrderAndStableByTrack) {
    struct Case {
        const char* what;
        Bytes song;
        std::vector<uint32_t> events;
        std::vector<int64_t> deltas;
        int64_t total;
    } cases[] = {
        {"equal times: the lower track first",
         Header(1, 2, 96) + Track(Ev(0, {0x90, 60, 1})) + Track(Ev(0, {0x91, 62, 1})),
         {Msg(0x90, 60, 1), Msg(0x91, 62, 1)},
         {0, 0},
         0},
        {"interleaved",
         Header(1, 2, 96) + Track(Ev(0, {0x90, 60, 1}) + Ev(100, {0x80, 60, 0})) + Track(Ev(50, {0x91, 62, 1})),
         {Msg(0x90, 60, 1), Msg(0x91, 62, 1), Msg(0x80, 60, 0)},
         {0, 50, 50},
         100},
        {"a track of names only merges as empty",
         Header(1, 2, 96) + Track(Meta(0, 0x03, "Song") + Meta(10, 0x58, "\x04\x02\x18\x08")) +
             Track(Ev(20, {0x90, 60, 1})),
         {Msg(0x90, 60, 1)},
         {20},
         20},
        {"a tempo change comes before notes of the same tick",
         Header(1, 2, 96) + Track(Meta(40, 0x51, "\x07\xA1\x20")) + Track(Ev(40, {0x90, 60, 1})),
         {Msg(0, InternalEventTempo, 1), Msg(0x90, 60, 1)},
         {40, 0},
         40},
    };
    for (const Case& c : cases) {
        Load("merge.mid", c.song);
        EXPECT_TRUE(window->reports.empty()) << c.what << ": " << window->FirstReport();
        ASSERT_EQ(Song().MidiEventIndexIn.load(), int(c.events.size())) << c.what;
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(Event(int(i)), c.events[i]) << c.what << " #" << i;
            EXPECT_EQ(Song().MidiEventDelta[i], c.deltas[i]) << c.what << " #" << i;
        }
        EXPECT_EQ(MidiDeltaTotalIn.load(), c.total) << c.what;
        EXPECT_EQ(MidiEventIndexOut.load(), 0);
    }
    // Every cursor ends at its region end: merging again adds nothing.
    const int32_t n = Song().MidiEventIndexIn;
    MixTracks();
    EXPECT_EQ(Song().MidiEventIndexIn.load(), n);
}

TEST_F(MergeTest, FormatZeroLeavesTheStagingRegionsAlone) {
    Load("f1.mid", Header(1, 1, 96) + Track(Ev(0, {0x90, 60, 1})));
    Load("f0.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 61, 1})));
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 1);
    EXPECT_EQ(Event(0), Msg(0x90, 61, 1));
    for (int t = 1; t <= 128; ++t)
        EXPECT_EQ(std::as_const(Song().MidiEventIndexChannelInLast)[t], 0) << t;
}
