#include "PlayClock.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace {

// A day: no single step of a song is allowed to move the clock further.
constexpr __int128 MaxStepNanoseconds = __int128(86400) * 1000000000;

// Bounds each factor so that no product below can overflow 128 bits; real
// values are far smaller.
constexpr int64_t FactorLimit = int64_t(1) << 40;

int64_t Bounded(int64_t v, int64_t low) { return std::clamp<int64_t>(v, low, FactorLimit); }

__int128 Denominator(int64_t division, int64_t percent) { return __int128(Bounded(division, 1)) * Bounded(percent, 1); }

} // namespace

int64_t MidiDeltaMilliseconds(int64_t delta, int64_t tempo, int64_t division, int64_t percent) {
    __int128 ms = __int128(delta) * tempo / (Denominator(division, percent) * 10);
    ms = std::clamp<__int128>(ms, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    return int64_t(ms);
}

void TPlayClock::Anchor(TPlayTime t) {
    deadline_ = t;
    carry_ = 0;
}

void TPlayClock::Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent) {
    __int128 denominator = Denominator(division, percent);
    if (denominator != denominator_) {
        denominator_ = denominator;
        carry_ = 0;
    }
    // ns = delta × tempo µs / division × 100 / percent × 1000
    __int128 numerator = __int128(Bounded(delta, 0)) * Bounded(tempo, 0) * 100000 + carry_;
    __int128 ns = numerator / denominator;
    carry_ = numerator % denominator;
    if (ns > MaxStepNanoseconds) {
        ns = MaxStepNanoseconds;
        carry_ = 0;
    }
    deadline_ += std::chrono::nanoseconds(int64_t(ns));
}

void TPlayClock::SleepUntilDeadline() const {
    // The system wakes a sleeper a little late, now and then by a
    // millisecond or more. Sleeping until shortly before the due time and
    // waiting out the rest awake keeps events on time for a few hundred
    // microseconds of processor per wait.
    constexpr auto AwakeMargin = std::chrono::microseconds(300);
    if (deadline_ - std::chrono::steady_clock::now() > AwakeMargin)
        std::this_thread::sleep_until(deadline_ - AwakeMargin);
    while (std::chrono::steady_clock::now() < deadline_)
        std::this_thread::yield();
}
