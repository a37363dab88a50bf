// The two measures of time: the batch wait in whole milliseconds and the
// exact schedule of real playback.
#include "playback/PlayClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using std::chrono::nanoseconds;

TEST(BatchWait, WholeMillisecondsPerEventTruncated) {
    struct TCase {
        int64_t delta, tempo, division, percent, ms;
    };
    const int64_t big = std::numeric_limits<int64_t>::max();
    for (const TCase& c : {
             TCase{480, 500000, 480, 100, 500}, // a quarter at 120 per minute
             TCase{480, 500000, 480, 200, 250}, TCase{480, 500000, 480, 50, 1000},
             TCase{1, 500000, 960, 100, 0}, // 0.52 ms: lost
             TCase{96, 600000, 96, 10, 6000}, TCase{0, 500000, 480, 100, 0},
             TCase{10, 500000, 0, 100, 5000}, // a division of 0 counts as 1
             TCase{10, 500000, 480, 0, 1041}, // so does a percent of 0
             TCase{big, big, 1, 1, big},      // saturates
         }) {
        SCOPED_TRACE(testing::Message() << c.delta << " " << c.tempo << " " << c.division << " " << c.percent);
        EXPECT_EQ(MidiDeltaMilliseconds(c.delta, c.tempo, c.division, c.percent), c.ms);
    }
}

TEST(PlayClock, KeepsEveryShareOfANanosecond) {
    TPlayClock clock;
    const TPlayTime start{};
    clock.Anchor(start);
    // 960 steps of one tick at 960 per quarter: exactly one quarter, where the
    // batch waits add up to nothing.
    int64_t waits = 0;
    for (int i = 0; i < 960; ++i) {
        clock.Advance(1, 500000, 960, 100);
        waits += MidiDeltaMilliseconds(1, 500000, 960, 100);
    }
    EXPECT_EQ(clock.Deadline() - start, nanoseconds(500000000));
    EXPECT_EQ(waits, 0);
    // Three ticks at 3 per quarter and 300 %: 1/3 s each time.
    clock.Anchor(start);
    for (int i = 0; i < 3; ++i)
        clock.Advance(1, 1000000, 3, 300);
    EXPECT_EQ(clock.Deadline() - start, nanoseconds(1000000000 / 3));
}

TEST(PlayClock, AnchorAndPercentChangeStartANewCount) {
    TPlayClock clock;
    const TPlayTime start{};
    clock.Anchor(start);
    clock.Advance(1, 1, 3, 100); // 1/3 µs: 333 ns and a third left over
    EXPECT_EQ(clock.Deadline() - start, nanoseconds(333));
    clock.Advance(1, 1, 3, 50); // a new percent drops the left-over third
    EXPECT_EQ(clock.Deadline() - start, nanoseconds(333 + 666));
    clock.Anchor(start + nanoseconds(5));
    clock.Advance(1, 1, 3, 50);
    EXPECT_EQ(clock.Deadline() - start, nanoseconds(5 + 666));
}

TEST(PlayClock, HugeAndNegativeValuesStayBounded) {
    TPlayClock clock;
    const TPlayTime start{};
    clock.Anchor(start);
    clock.Advance(-100, 500000, 96, 100);
    clock.Advance(100, -1, 96, 100);
    EXPECT_EQ(clock.Deadline(), start);
    const int64_t big = std::numeric_limits<int64_t>::max();
    clock.Advance(big, big, 1, 1);
    EXPECT_EQ(clock.Deadline() - start, std::chrono::hours(24));
}

} // namespace
