// The real player thread, with the synthesizer replaced by a capture sink.
// The test thread plays the window thread's part.
#include "CaptureSink.h"
#include "control/Transport.h"
#include "playback/PlayRequests.h"
#include "playback/UnitMidiPlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One sink and one player thread for the whole program: the thread never ends.
TCaptureSink& Sink() {
    static TCaptureSink* sink = new TCaptureSink;
    return *sink;
}

void StartPlayerOnce() {
    static bool started = [] {
        Sink();
        MidiPlay::Start();
        return true;
    }();
    (void)started;
}

// Waits until the sink holds at least n entries; returns what it holds.
std::vector<TCaptured> WaitForLog(size_t n) {
    for (int i = 0; i < 500 && Sink().Log().size() < n; ++i)
        std::this_thread::sleep_for(10ms);
    return Sink().Log();
}

TEST(PlayerThread, StartsWithAResetAndSilencesEveryTwoHundredMillisecondsWhileIdle) {
    SetSystemState(MidiEmpty);
    StartPlayerOnce();
    const size_t resetSize = 1 + 16 + 2048;
    const std::vector<TCaptured> log = WaitForLog(resetSize + 3 * 2048);
    ASSERT_GE(log.size(), resetSize + 3 * 2048);
    EXPECT_EQ(log[0], (TCaptured{true, ""}));
    EXPECT_EQ(log[1], Msg(0xB0, 0, 0));
    EXPECT_EQ(log[17], Msg(0x80, 0, 0));
    EXPECT_EQ(log[18], Msg(0x81, 0, 0)); // the reset silences note by note
    // The start's all-notes-off and the idle loop's: channel by channel.
    for (size_t burst = 0; burst < 3; ++burst) {
        const size_t at = resetSize + burst * 2048;
        EXPECT_EQ(log[at], Msg(0x80, 0, 0));
        EXPECT_EQ(log[at + 1], Msg(0x80, 1, 0));
        EXPECT_EQ(log[at + 2047], Msg(0x8F, 127, 0));
    }
    EXPECT_EQ(MidiEventIndexOut, 0);
}

// ---------------------------------------------------------------- the window thread's hand

void LoadRandomSong(std::mt19937& random) {
    MidiModelInitialisation();
    const int n = 50 + int(random() % 200);
    for (int i = 0; i < n; ++i) {
        const uint8_t ch = uint8_t(random() % 16);
        const uint8_t kind = uint8_t(random() % 10);
        if (kind < 5)
            Song().MidiEvents[i] = MakeShortMessage(0x90 + ch, uint8_t(30 + random() % 60), 80);
        else if (kind < 7)
            Song().MidiEvents[i] = MakeShortMessage(0x80 + ch, uint8_t(30 + random() % 60), 0);
        else if (kind == 7)
            Song().MidiEvents[i] = MakeShortMessage(0xB0 + ch, uint8_t(random() % 2 ? 10 : 32), 50);
        else if (kind == 8)
            Song().MidiEvents[i] = MakeShortMessage(0xC0 + ch, uint8_t(random() % 128));
        else
            Song().MidiEvents[i] = MakeShortMessage(0x00, InternalEventTempo, uint8_t(1 + random() % 3));
        Song().MidiEventDelta[i] = random() % 3 ? int64_t(random() % 24) : 0;
    }
    Song().MidiTempos[1] = 20000;
    Song().MidiTempos[2] = 40000;
    Song().MidiTempos[3] = 10000;
    MidiTempo = 20000; // 96 ticks = 20 ms
    // The song's tempo events, the first at its start.
    Song().MidiEvents[0] = MakeShortMessage(0x00, InternalEventTempo, 1);
    Song().MidiTempoIndex = 4;
    Song().MidiEventIndexIn = n;
    for (int ch = 1; ch <= MidiChannels; ++ch)
        MidiDataChecked[ch] = random() % 4 != 0;
}

// The published position, twice a few milliseconds apart: the same while
// nothing plays.
void ExpectThePositionHolds() {
    const TPlayPosition before = PublishedPlayPosition();
    std::this_thread::sleep_for(3ms);
    const TPlayPosition after = PublishedPlayPosition();
    EXPECT_EQ(before.Event, after.Event);
    EXPECT_EQ(before.Time - before.Behind, after.Time - after.Behind);
    EXPECT_EQ(after.Event, MidiEventIndexOut.load());
}

// The window thread's side asks for everything a user can do, through the
// requests only, while the player plays; what each request promises holds
// when it returns.
TEST(PlayerThread, RequestsFromTheWindowThreadWhileThePlayerPlays) {
    StartPlayerOnce();
    std::mt19937 random(20261215);
    SetSystemState(MidiStarting);
    MidiPlayWaitBatchEnd();
    LoadRandomSong(random);
    SetSystemState(MidiUp);
    TransportPlay();
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        const int ch = 1 + int(random() % 16);
        switch (random() % 40) { // mostly: let it play
        case 0: TransportPlay(); break;
        case 1:
            TransportPause();
            EXPECT_EQ(GetSystemState(), MidiPaused);
            ExpectThePositionHolds();
            break;
        case 2:
            if (GetSystemState() == MidiPaused) {
                EXPECT_TRUE(TransportPlay());
            }
            break;
        case 3:
            TransportStop();
            EXPECT_EQ(GetSystemState(), MidiUp);
            EXPECT_EQ(PublishedPlayPosition().Event, 0);
            EXPECT_EQ(MidiCycleStartMark.load(), -1);
            ExpectThePositionHolds();
            break;
        case 4:
        case 12: { // a click on the seek bar, a seek key
            const bool playing = GetSystemState() == MidiPlaying;
            const int64_t ms = int64_t(random() % 3000);
            ASSERT_TRUE(TransportSeekToMs(ms));
            if (!playing) { // a seek while paused or stopped shows its place at once
                EXPECT_EQ(GetSystemState(), MidiPaused);
                EXPECT_EQ(SongElapsedMs(), std::min(ms, SongTotalMs()));
                ExpectThePositionHolds();
            }
            break;
        }
        case 5:
        case 13: {
            const bool playing = GetSystemState() == MidiPlaying;
            CycleSetStartMark();
            EXPECT_EQ(MidiCycleEndMark.load(), -1);
            if (!playing) {
                EXPECT_EQ(MidiCycleStartMark.load(), PublishedPlayPosition().Event);
            }
            break;
        }
        case 6:
        case 14: // cycle end mark, or continue
            if (MidiCycleStartMark >= 0 && MidiCycleEndMark < 0)
                CycleSetEndMark();
            else
                CycleContinue();
            break;
        case 7:
            SetTranspose(int32_t(random() % 49) - 24);
            SetTempoPercent(10 + int64_t(random() % 991));
            break;
        case 8:
            MidiDataChecked[ch] = !MidiDataChecked[ch];
            MidiDataPanorama[ch] = uint8_t(random() % 128);
            MidiDataPanoramaChanged[ch] = true;
            MidiDataComboBoxValue[ch] = uint8_t(random() % 128);
            MidiDataComboBoxChanged[ch] = true;
            MidiDataMixer[ch] = int32_t(random() % 128);
            break;
        case 9: // a load: announced by its state, then the tables are refilled
            SetSystemState(MidiStarting);
            MidiPlayWaitBatchEnd();
            LoadRandomSong(random);
            PlayPositionAtStart();
            SetSystemState(MidiUp);
            break;
        case 10: MidiOutReset(nullptr); break; // a sound bank chosen
        case 11: SetTempoPercent(1000); break;
        default: // at the end of the song, play it again
            if (GetSystemState() == MidiUp)
                TransportPlay();
            break;
        }
        // Mostly a few milliseconds, so that the player sees each state.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
    }

    // A Pause and a Stop asked for while the player is busy hold.
    CycleContinue();
    SetTempoPercent(100);
    TransportPlay();
    for (int i = 0; i < 200 && MidiEventIndexOut < 3; ++i)
        std::this_thread::sleep_for(5ms);
    TransportPause();
    const int32_t paused = MidiEventIndexOut;
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(GetSystemState(), MidiPaused);
    EXPECT_EQ(MidiEventIndexOut, paused);
    EXPECT_EQ(PublishedPlayPosition().Event, paused);
    EXPECT_TRUE(TransportPlay());
    for (int i = 0; i < 200 && MidiEventIndexOut == paused; ++i)
        std::this_thread::sleep_for(5ms);
    TransportStop();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(MidiEventIndexOut, 0);

    size_t noteOns = 0;
    for (const TCaptured& c : Sink().Log())
        noteOns += (c.status & 0xF0) == 0x90;
    EXPECT_GT(noteOns, 0u); // the player did play
    // The user's settings as a new song finds them, for the tests after.
    SetTranspose(0);
    for (int c = 1; c <= MidiChannels; ++c)
        MidiDataMixer[c] = 64;
}

TEST(PlayerThread, APauseStopsADenseRunOfEventsAtOnce) {
    // 3000 controllers half a millisecond apart: real time keeps them apart,
    // and a Pause stored while they play must hold the song at once, not
    // after the whole run.
    StartPlayerOnce();
    SetSystemState(MidiStarting);
    MidiPlayWaitBatchEnd();
    MidiModelInitialisation();
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        Song().MidiEvents[i] = MakeShortMessage(0xE0, 0, uint8_t(i % 128));
        Song().MidiEventDelta[i] = i ? 1 : 0;
    }
    Song().MidiEvents[n] = MakeShortMessage(0x90, 60, 100);
    Song().MidiEventDelta[n] = 1;
    Song().MidiEventIndexIn = n + 1;
    Song().MidiDivision = 960;
    MidiTempo = 500000; // one tick: 0.52 ms
    MidiTempoProcent = 100;
    MidiDataChecked[1] = true;
    SetSystemState(MidiUp);
    // Nothing plays: the position is the test's to set.
    MidiEventIndexOut = 0;
    MidiDeltaTotalOut = 0;
    MidiDeltaTotalIn = n;
    MidiFirstNote = false; // time is kept from the first event on
    SetSystemState(MidiPlaying);
    // Until the player has begun the run (it looks at the state every 200 ms
    // while idle), then a little into it.
    for (int i = 0; i < 200 && MidiEventIndexOut < 10; ++i)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    TransportPause();
    const int32_t held = MidiEventIndexOut;
    EXPECT_LT(held, n / 2);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(MidiEventIndexOut, held);
    TransportStop();
}

// A seek asked for while the player waits out a long rest is taken up at
// once: the song's state at the target goes out, and the note after the
// target's rest follows after what is left of the rest, not after the old
// wait.
TEST(PlayerThread, ASeekWakesThePlayerFromALongRest) {
    StartPlayerOnce();
    SetSystemState(MidiStarting);
    MidiPlayWaitBatchEnd();
    MidiModelInitialisation();
    const uint8_t song[][3] = {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}, {0x80, 62, 0}};
    const int64_t deltas[] = {0, 96, 96 * 40, 96}; // a quarter is 500 ms: a 20 s rest
    for (int i = 0; i < 4; ++i) {
        Song().MidiEvents[i] = MakeShortMessage(song[i][0], song[i][1], song[i][2]);
        Song().MidiEventDelta[i] = deltas[i];
    }
    Song().MidiEventIndexIn = 4;
    Song().MidiDivision = 96;
    MidiTempo = 500000;
    Song().MidiTempoIndex = 1;
    MidiTempoProcent = 100;
    MidiDataChecked[1] = true;
    SetSystemState(MidiUp);
    TransportPlay();
    const auto sent = [](const TCaptured& wanted) {
        const std::vector<TCaptured> log = Sink().Log();
        return std::find(log.begin(), log.end(), wanted) != log.end();
    };
    for (int i = 0; i < 400 && MidiEventIndexOut < 2; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(MidiEventIndexOut, 2); // the rest has begun
    Sink().Clear();
    // 100 ms before the second note, at 20.5 s.
    ASSERT_TRUE(TransportSeekToMs(20400));
    for (int i = 0; i < 400 && !sent(Msg(0x90, 62, 100)); ++i)
        std::this_thread::sleep_for(5ms);
    const std::vector<TCaptured> log = Sink().Log();
    ASSERT_TRUE(sent(Msg(0x90, 62, 100))); // within two seconds, not twenty
    // The song's state at the target goes out first.
    const auto mode = std::find_if(log.begin(), log.end(), [](const TCaptured& c) { return !c.other.empty(); });
    EXPECT_LT(mode - log.begin(), std::find(log.begin(), log.end(), Msg(0x90, 62, 100)) - log.begin());
    TransportStop();
}

} // namespace
