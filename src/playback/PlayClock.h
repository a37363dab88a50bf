// Time of the player: how long the ticks between two events last.
//
// Two measures of the same thing. The batch wait adds up whole milliseconds,
// each event's share truncated on its own; the test log shows it and the
// batches are cut by it. The play clock keeps the exact time of every event
// against the steady clock, so that sending takes no time from the song and
// no sub-millisecond share is lost.
#pragma once

#include <chrono>
#include <cstdint>

using TPlayTime = std::chrono::steady_clock::time_point;

// One event's share of the batch wait in milliseconds:
// delta × tempo div (division × 10 × percent), truncated. A division or a
// percent below 1 counts as 1; the result saturates instead of overflowing.
int64_t MidiDeltaMilliseconds(int64_t delta, int64_t tempo, int64_t division, int64_t percent);

// The absolute schedule: the time at which the next event is due.
class TPlayClock {
public:
    // The next event is due at t; later events count from there.
    void Anchor(TPlayTime t);
    // Moves the due time on by delta ticks at tempo microseconds per quarter,
    // division ticks per quarter and the user's percent. Exact: the part of
    // a nanosecond that one step leaves over is carried into the next while
    // division and percent stay the same.
    void Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent);
    TPlayTime Deadline() const { return deadline_; }
    // Waits until the due time; returns at once when it has passed.
    void SleepUntilDeadline() const;

private:
    TPlayTime deadline_{};
    __int128 carry_ = 0; // left-over numerator, in 1/denominator_ ns
    __int128 denominator_ = 0;
};
