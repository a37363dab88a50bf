#include "LoadFixture.h"

#include <algorithm>
#include <string>
#include <vector>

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

namespace {

// A small deterministic generator for the songs below.
struct TSequence {
    uint32_t state;
    uint32_t Next(uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

} // namespace

// The merge takes, of all tracks, the event of the earliest time next; on
// equal times the lowest-numbered track, and within a track the order of the
// file. Many tracks, runs of events at one tick and ties across tracks are
// the cases a merge of track cursors gets wrong.
TEST_F(MergeTest, ManyTracksMergeAsAStableSortByTime) {
    for (const int tracks : {3, 17, 300}) {
        TSequence random{uint32_t(tracks)};
        struct TStaged {
            int64_t tick;
            int track, index;
            uint32_t message;
        };
        std::vector<TStaged> expected;
        Bytes song = Header(1, tracks, 96);
        for (int t = 0; t < tracks; ++t) {
            Bytes body;
            int64_t tick = 0;
            const int events = int(random.Next(60));
            for (int i = 0; i < events; ++i) {
                static const int deltas[] = {0, 0, 0, 1, 2, 5, 50};
                const int delta = deltas[random.Next(7)];
                tick += delta;
                const Bytes message = {uint8_t(0x90 | (t % 16)), uint8_t(i % 128), uint8_t(1 + t % 127)};
                body = body + Ev(uint64_t(delta), message);
                expected.push_back({tick, t, i, Msg(message[0], message[1], message[2])});
            }
            song = song + Track(body);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const TStaged& a, const TStaged& b) { return a.tick < b.tick; });
        Load("many.mid", song);
        ASSERT_TRUE(window->reports.empty()) << tracks << ": " << window->FirstReport();
        ASSERT_EQ(Song().MidiEventIndexIn.load(), int(expected.size())) << tracks;
        int64_t tick = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            tick += Song().MidiEventDelta[int64_t(i)];
            ASSERT_EQ(Event(int(i)), expected[i].message)
                << tracks << " tracks, entry " << i << ": track " << expected[i].track << " #" << expected[i].index;
            ASSERT_EQ(tick, expected[i].tick) << tracks << " tracks, entry " << i;
        }
    }
}

// The events of a track without texts carry the text of the lyric track's
// last event at or before their time; before its first event, the first text
// after them. A track that jumps over long stretches of the lyric track, and
// one that goes on after it, must land on the right event.
TEST_F(MergeTest, AccompanimentFollowsTheLyricTrackByTime) {
    // The lyric track (track 2): from tick 25 on, a syllable and its note
    // every 10 ticks; the note carries the number of the text after it.
    struct TLyricEvent {
        int64_t tick;
        int64_t carries;
    };
    std::vector<TLyricEvent> lyricEvents;
    std::vector<int64_t> textTicks; // text n + 1 at textTicks[n]
    Bytes lyric;
    for (int m = 0; m < 400; ++m) {
        const std::string syllable = "s" + std::to_string(m);
        lyric = lyric + Meta(m == 0 ? 25 : 10, 0x05, syllable) + Ev(0, {0x91, uint8_t(60 + m % 12), 90});
        textTicks.push_back(25 + 10 * m);
        lyricEvents.push_back({25 + 10 * m, m + 2});
    }
    // The accompaniment (track 3): before the lyrics, dense, a jump over 300
    // syllables to the tick of one, then past the lyric track's end.
    std::vector<int64_t> ticks = {0, 5, 24, 25, 26, 35, 36, 44, 45, 3125, 3126, 3130, 4015, 4016, 4100, 9000};
    Bytes accompaniment;
    for (size_t i = 0; i < ticks.size(); ++i)
        accompaniment = accompaniment + Ev(uint64_t(ticks[i] - (i ? ticks[i - 1] : 0)), {0x92, 40, 80});
    Load("lyrics.mid", Header(1, 3, 96) + Track(Meta(0, 0x51, "\x07\xA1\x20")) + Track(lyric) + Track(accompaniment));
    ASSERT_TRUE(window->reports.empty()) << window->FirstReport();
    ASSERT_EQ(Song().MidiTextIndexIn, 401);

    const auto expectedAt = [&](int64_t tick) -> int64_t {
        int64_t carried = 0;
        for (const TLyricEvent& e : lyricEvents)
            if (e.tick <= tick)
                carried = e.carries;
        if (carried > 0)
            return carried;
        for (size_t n = 0; n < textTicks.size(); ++n)
            if (textTicks[n] > tick)
                return int64_t(n) + 1;
        return Song().MidiTextIndexIn;
    };
    int64_t tick = 0;
    size_t seen = 0;
    for (int i = 0; i < Song().MidiEventIndexIn; ++i) {
        tick += Song().MidiEventDelta[i];
        const uint8_t status = Song().MidiEvents[i].Bytes[0];
        if (status == 0x92 || status == 0) { // the accompaniment, and the conductor's tempo
            EXPECT_EQ(Song().MidiTextsIndexNew[i], expectedAt(tick)) << "status " << int(status) << " at " << tick;
        }
        seen += status == 0x92;
    }
    EXPECT_EQ(seen, ticks.size());
}
