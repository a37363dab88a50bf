// Timing of the real player thread.
//
// Plays a generated song (a note every 250 ms, two tempo changes, a stretch
// of notes one tick apart at 960 ticks per quarter) into a sink that stamps
// every note on with the steady clock, and compares the stamps with the
// ideal schedule computed exactly from the table. Once with the player's
// steady-clock timing, once with a timing of the benchmark's own that keeps
// time by nothing but the sum of each batch's millisecond sleep (the
// reference), each at 100 % and 400 %. Then measures the CPU an idle
// program takes with the real FluidSynth synthesizer.
//
// Usage: PlayerTimingBench [--seconds=N] (song length, 60 by default)
#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int64_t Division = 960;

// Stamps every audible note on; ignores the rest.
class TStampSink : public TMidiOutSink {
public:
    TStampSink() : stamps_(1 << 20) {}
    void Reset(const char*) override {}
    void ShortMsg(uint8_t status, uint8_t, uint8_t data2, uint8_t) override {
        if ((status & 0xF0) == 0x90 && data2 > 0) {
            const size_t n = count_.load(std::memory_order_relaxed);
            if (n < stamps_.size()) {
                stamps_[n] = Clock::now();
                count_.store(n + 1, std::memory_order_release);
            }
        }
    }
    void Clear() { count_ = 0; }
    std::vector<Clock::time_point> Stamps() const {
        return {stamps_.begin(), stamps_.begin() + int64_t(count_.load(std::memory_order_acquire))};
    }

private:
    std::vector<Clock::time_point> stamps_;
    std::atomic<size_t> count_{0};
};

// The reference: each batch's wait in whole milliseconds, slept one after
// the other. Sending takes time from the song and sub-millisecond shares
// are lost, so it drifts.
class TSumOfSleepsTiming : public TPlayerTiming {
public:
    bool Anchor(std::chrono::nanoseconds) override { return true; }
    void Advance(int64_t, int64_t, int64_t, int64_t) override {}
    bool KeepsEventTimes() const override { return false; }
    void Wait(int64_t batchWait) override { MidiDelta(batchWait); }
};

struct TIdealSong {
    std::vector<double> noteMicroseconds; // ideal time of each note on at 100 %
};

// Fills the play table; returns the ideal schedule.
TIdealSong MakeSong(double seconds) {
    MidiModelInitialisation();
    TIdealSong song;
    int n = 0;
    double now = 0; // µs at 100 %
    int64_t tempo = 0;
    int64_t pending = 0; // ticks since the last stored event
    auto add = [&](TMidiShortMessage m) {
        Song().MidiEvents[n] = m;
        Song().MidiEventDelta[n] = pending;
        now += double(pending) * double(tempo) / double(Division);
        pending = 0;
        ++n;
    };
    auto setTempo = [&](int slot, int64_t value) {
        Song().MidiTempos[slot] = value;
        add(MakeShortMessage(0x00, InternalEventTempo, uint8_t(slot)));
        tempo = value;
    };
    auto note = [&](uint8_t pitch) {
        add(MakeShortMessage(0x90, pitch, 100));
        song.noteMicroseconds.push_back(now);
    };
    const int perSegment = std::max(4, int(seconds * 4 / 3)); // notes of 250 ms
    const int64_t tempos[3] = {500000, 600000, 400000};
    tempo = tempos[0];
    for (int segment = 0; segment < 3; ++segment) {
        if (segment > 0)
            setTempo(segment + 1, tempos[segment]);
        else
            setTempo(1, tempos[0]);
        const int64_t step = 250000 * Division / tempos[segment]; // ticks of 250 ms
        for (int i = 0; i < perSegment; ++i) {
            note(uint8_t(40 + i % 40));
            pending = step;
            add(MakeShortMessage(0x80, uint8_t(40 + i % 40), 0));
            if (segment == 1 && i == perSegment / 2) {
                // The stretch: 32 notes one tick apart.
                pending = 0;
                for (int k = 0; k < 32; ++k) {
                    pending += k ? 1 : 0;
                    note(uint8_t(90 + k % 30));
                }
                pending = step;
            }
        }
    }
    Song().MidiEventIndexIn = n;
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += Song().MidiEventDelta[i];
    MidiDeltaTotalIn = total;
    Song().MidiDivision = Division;
    return song;
}

struct TFigures {
    double medianMs, largestMs, driftMs;
    size_t notes;
    size_t largestAt; // note index of the largest error
    size_t overOneMs; // notes more than 1 ms off
};

TFigures Play(TStampSink& sink, const TIdealSong& song, TPlayerTiming& timing, int64_t percent) {
    MidiPlay::Player().UseTiming(&timing);
    MidiTempoProcent = percent;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
    }
    MidiEventIndexOut = 0;
    MidiDeltaTotalOut = 0;
    MidiFirstNote = true;
    sink.Clear();
    SetSystemState(MidiPlaying);
    while (GetSystemState() != MidiUp)
        std::this_thread::sleep_for(50ms);
    const std::vector<Clock::time_point> stamps = sink.Stamps();
    std::vector<double> errors;
    for (size_t i = 0; i < stamps.size() && i < song.noteMicroseconds.size(); ++i) {
        const double actual = std::chrono::duration<double, std::micro>(stamps[i] - stamps[0]).count();
        const double ideal = (song.noteMicroseconds[i] - song.noteMicroseconds[0]) * 100.0 / double(percent);
        errors.push_back((actual - ideal) / 1000.0);
    }
    TFigures f{0, 0, 0, errors.size(), 0, 0};
    if (errors.empty())
        return f;
    f.driftMs = errors.back() - errors.front();
    for (size_t i = 0; i < errors.size(); ++i) {
        if (std::fabs(errors[i]) > std::fabs(errors[f.largestAt]))
            f.largestAt = i;
        f.overOneMs += std::fabs(errors[i]) > 1.0;
    }
    for (double& e : errors)
        e = std::fabs(e);
    f.largestMs = *std::max_element(errors.begin(), errors.end());
    std::nth_element(errors.begin(), errors.begin() + int64_t(errors.size() / 2), errors.end());
    f.medianMs = errors[errors.size() / 2];
    return f;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(3.0, std::atof(argv[i] + 10));

    // Idle: the real synthesizer, nothing playing.
    SetSystemState(MidiEmpty);
    MidiPlay::Start();
    std::this_thread::sleep_for(3s); // the synthesizer loads its SoundFont
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(10s);
    const double idle =
        (ProcessCpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - wall0).count() * 100.0;
    std::printf("idle program with FluidSynth: %.2f %% of one core (over 10 s)\n\n", idle);

    TStampSink sink;
    MidiOutSetSink(&sink);
    const TIdealSong song = MakeSong(seconds);
    std::printf("song: %zu notes over %.1f s at 100 %%, %d events\n", song.noteMicroseconds.size(),
                song.noteMicroseconds.back() / 1e6, Song().MidiEventIndexIn.load());
    std::printf("%-14s %8s %10s %11s %9s %11s %9s\n", "schedule", "tempo", "median ms", "largest ms", "drift ms",
                "largest at", "> 1 ms");
    TSteadyClockTiming steady;
    TSumOfSleepsTiming sleeps;
    const struct {
        const char* name;
        TPlayerTiming* timing;
    } ways[] = {{"steady clock", &steady}, {"sum of sleeps", &sleeps}};
    for (const auto& way : ways)
        for (int64_t percent : {100, 400}) {
            const TFigures f = Play(sink, song, *way.timing, percent);
            std::printf("%-14s %7lld%% %10.3f %11.3f %9.3f %11zu %9zu\n", way.name, (long long)percent, f.medianMs,
                        f.largestMs, f.driftMs, f.largestAt, f.overOneMs);
            std::fflush(stdout);
        }
    MidiOutSetSink(nullptr);
    MidiPlay::Player().UseTiming(nullptr);
    return 0;
}
