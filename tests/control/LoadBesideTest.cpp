// A load beside a song that plays: the real player thread (with a capture
// sink for the synthesizer) plays one song while the status timer's load
// step loads the next on its own thread. Its own test program, so that the
// script's ThreadSanitizer stage builds and runs just this.
#include "control/SongControl.h"
#include "control/Transport.h"
#include "musicxml/ScoreSupport.h"
#include "playback/CaptureSink.h"
#include "playback/UnitMidiPlay.h"
#include "support/SmfBytes.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One sink and one player thread for the whole program: the thread never ends.
void StartPlayerOnce() {
    static bool started = [] {
        static TCaptureSink* sink = new TCaptureSink;
        (void)sink;
        MidiPlay::Start();
        return true;
    }();
    (void)started;
}

// Notes that last long enough that the player never reaches the song's end.
const Bytes Playing = Header(0, 1, 96) + Track(Ev(0, {0xC0, 5}) + Ev(0, {0x90, 60, 100}) + Ev(0, {0x91, 64, 100}) +
                                               Ev(96 * 4000, {0x80, 60, 0}) + Ev(0, {0x81, 64, 0}));

class LoadBeside : public ScoreFixture {
public:
    std::string playing;
    int32_t playingEvents = 0;

    void SetUp() override {
        ScoreFixture::SetUp();
        StartPlayerOnce();
        playing = (dir / "playing.mid").string();
        WriteFile(playing, Playing);
        SetSystemState(MidiStarting);
        MidiPlayWaitBatchEnd();
        ASSERT_EQ(LoadSong(*loader, playing).Outcome, TLoadOutcome::Loaded);
        playingEvents = Song().MidiEventIndexIn.load();
        SetSystemState(MidiUp);
        TransportPlay();
        ASSERT_EQ(GetSystemState(), MidiPlaying);
    }
    void TearDown() override {
        StopSongLoad();
        TransportStop();
        ScoreFixture::TearDown();
    }

    // Asks for the song at path as a file trigger does, and ticks the load
    // step (every 10 ms) until the load has ended. While it runs, the song
    // that plays stays up and plays on, and nothing of the load is shown.
    TLoadStep LoadBesidePlaying(const std::string& path, bool cancel = false) {
        window = std::make_unique<RecordingWindow>();
        FileName = path;
        RequestSongLoad();
        EXPECT_EQ(FileName, playing); // the song up is still the one named
        TLoadStep step = LoadRequestedSong(*loader);
        EXPECT_TRUE(step.Running);
        if (cancel) {
            EXPECT_TRUE(CancelLoad());
        }
        const int32_t at = MidiEventIndexOut.load();
        while (step.Running) {
            EXPECT_EQ(GetSystemState(), MidiPlaying);
            EXPECT_EQ(Song().MidiEventIndexIn.load(), playingEvents);
            EXPECT_GE(MidiEventIndexOut.load(), at);
            EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
            EXPECT_EQ(step.Song, path);
            std::this_thread::sleep_for(10ms);
            step = LoadRequestedSong(*loader);
        }
        return step;
    }
};

TEST_F(LoadBeside, TheSongThatPlaysPlaysOnUntilTheNextIsPublishedWithItsReports) {
    // A song with a fault the decoder reports (a tempo of one byte) and
    // enough events that its load takes a while.
    const std::string next = (dir / "next.mid").string();
    WriteFile(next, ManyNotes(200000, Meta(0, 0x51, "\x01")));
    const int64_t errorsBefore = Errors = 0;

    const TLoadStep step = LoadBesidePlaying(next);
    EXPECT_EQ(errorsBefore, 0);
    EXPECT_TRUE(step.Loaded);
    EXPECT_FALSE(step.Cancelled);
    EXPECT_EQ(step.Outcome, TLoadOutcome::Loaded);
    EXPECT_EQ(step.Failure, "");
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 1 + 400001); // the tempo and the notes
    // The report came back with the load and was shown after it, once.
    ASSERT_EQ(step.Reports.All().size(), 1u);
    EXPECT_EQ(step.Reports.Errors(), 1);
    EXPECT_EQ(step.Reports.FirstErrorText(), "Assert Failed: Channel prefix wrong length");
    ASSERT_EQ(window->reports.size(), 1u);
    EXPECT_EQ(window->reports[0].caption, "Error Message");
    EXPECT_EQ(window->reports[0].text, "Assert Failed: Channel prefix wrong length");
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(window->status[3], "next.mid");
}

TEST_F(LoadBeside, AFailedOrCancelledLoadLeavesTheSongPlaying) {
    const Bytes noise = Noise(4000, 99);
    const std::string bad = (dir / "bad.mid").string(), big = (dir / "big.mid").string();
    WriteFile(bad, noise);
    WriteFile(big, ManyNotes(2000000));
    const struct {
        std::string path;
        bool cancel;
        const char* failure; // the start of the failure; "" for none
    } cases[] = {
        {bad, false, "Assert Failed: Header not found"},
        {(dir / "missing.mid").string(), false, "Could not open file: "},
        {big, true, ""},
    };
    for (const auto& c : cases) {
        const TLoadStep step = LoadBesidePlaying(c.path, c.cancel);
        EXPECT_EQ(step.Cancelled, c.cancel) << c.path;
        EXPECT_EQ(step.Loaded, !c.cancel) << c.path;
        EXPECT_EQ(step.Failure.rfind(c.failure, 0), 0u) << step.Failure;
        EXPECT_EQ(GetSystemState(), MidiPlaying) << c.path;
        EXPECT_EQ(Song().MidiEventIndexIn.load(), playingEvents) << c.path;
        EXPECT_EQ(FileName, playing) << c.path;
        // A failure is reported as after any load; a cancel says nothing.
        EXPECT_EQ(window->reports.size(), step.Reports.All().size()) << c.path;
        if (step.Reports.Errors() > 0) {
            EXPECT_EQ(window->FirstReport(), step.Failure);
        }
        EXPECT_EQ(window->caption, "") << "the window keeps the song's caption";
    }
}

TEST_F(LoadBeside, ASongAskedForWhileAnotherLoadsTakesItsPlace) {
    const std::string big = (dir / "big.mid").string(), small = (dir / "small.mid").string();
    WriteFile(big, ManyNotes(2000000));
    WriteFile(small, ManyNotes(10));
    FileName = big;
    RequestSongLoad();
    ASSERT_TRUE(LoadRequestedSong(*loader).Running);
    // The next song asked for (the queue's Next pressed twice): the first
    // load stops, and the second comes up in its place.
    FileName = small;
    RequestSongLoad();
    TLoadStep step = LoadRequestedSong(*loader);
    while (step.Running) {
        WaitForSongLoad();
        step = LoadRequestedSong(*loader);
    }
    EXPECT_TRUE(step.Loaded);
    EXPECT_EQ(step.Song, small);
    EXPECT_EQ(step.Failure, "");
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 21);
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(FileName, small);
}

} // namespace
