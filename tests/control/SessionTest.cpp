// The session without a window: opening one song or many, the queue playing
// through, a song that fails on the way, Next and Previous at the queue's
// ends, songs handed over while one plays, Auto Play, and the end of an
// unattended run. The real player thread plays into a capture sink; the
// test ticks the status timer by hand.
#include "control/Session.h"
#include "control/Transport.h"
#include "model/SongOptions.h"
#include "model/UnitMidiDefinitions.h"
#include "playback/CaptureSink.h"
#include "support/RecordingWindow.h"
#include "support/SmfBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

bool Plays() { return GetSystemState() == MidiPlaying || GetSystemState() == MidiPositioning; }

class SessionTest : public ::testing::Test {
protected:
    std::filesystem::path dir, cwd;
    TCaptureSink sink;
    RecordingWindow window;
    std::unique_ptr<TSession> session = std::make_unique<TSession>();

    void SetUp() override {
        char pattern[] = "/tmp/velmora-session-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // An unattended test run copies options into the current folder.
        cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        FileName.clear();
        MidiModelInitialisation();
        WindowSettings = {};
    }
    void TearDown() override {
        if (SongIsUp())
            TransportStop();
        MidiTest = false;
        CloseAfterPlaying = false;
        MidiShallClose = false;
        std::filesystem::current_path(cwd);
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(dir);
    }

    // The program's start; the message window then decides whether there
    // is a song to load.
    void Start(const std::vector<std::string>& args = {}) {
        FileName.clear();
        session->Start(args, Song().MidiData);
        SetSystemState(!FileName.empty() && FileExists(FileName) ? MidiStarting : MidiNoFile);
    }
    // One tick, and the ticks after it while a load it started runs on its
    // thread (at most ten seconds): every change on the way.
    TSessionChange TickLoaded() {
        TSessionChange all = session->Tick();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (SongLoadPending() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            all.Merge(session->Tick());
        }
        return all;
    }
    // Ticks until done holds (at most ten seconds); every change on the way.
    TSessionChange TickUntil(const std::function<bool()>& done) {
        TSessionChange all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            all.Merge(TickLoaded());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return all;
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir / name).string();
        WriteFile(path, bytes);
        return path;
    }
    // A song of one short note: it ends a moment after it starts.
    std::string ShortSong(const std::string& name) {
        return Write(name, Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(12, {0x80, 60, 0})));
    }
    // One that does not end while a test runs.
    std::string LongSong(const std::string& name) {
        return Write(name, Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96 * 2000, {0x80, 60, 0})));
    }
    std::string BadSong(const std::string& name) { return Write(name, Bytes{'n', 'o', ' ', 'M', 'I', 'D', 'I'}); }
};

} // namespace

TEST_F(SessionTest, OpeningSongsPlaysThemWhereTheWindowIsIdleAndQueuesThemWhereOnePlays) {
    enum class Before { Nothing, Stopped, Playing };
    struct Case {
        const char* what;
        Before before;
        TOpenSongs how;
        int songs;
        bool loads; // the first opened song comes up
        bool plays;
        const char* status; // after the command
    } cases[] = {
        {"one song opened into an empty window", Before::Nothing, TOpenSongs::Now, 1, true, true, ""},
        {"one song handed to an empty window", Before::Nothing, TOpenSongs::Queue, 1, true, true, ""},
        {"two songs opened over a stopped one", Before::Stopped, TOpenSongs::Now, 2, true, true, ""},
        {"one song opened over a stopped one: its Auto Play", Before::Stopped, TOpenSongs::Now, 1, true, false, ""},
        {"one song opened while one plays: its Auto Play", Before::Playing, TOpenSongs::Now, 1, true, false, ""},
        {"the sound menu's song", Before::Stopped, TOpenSongs::Play, 1, true, true, ""},
        {"two songs handed over while one plays", Before::Playing, TOpenSongs::Queue, 2, false, true,
         "Queued: new0.mid (2 of 3)"},
        {"one song handed over to a stopped one", Before::Stopped, TOpenSongs::Queue, 1, false, false,
         "Queued: new0.mid (2 of 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session = std::make_unique<TSession>();
        Start();
        TickLoaded();
        if (c.before != Before::Nothing) {
            session->Open({LongSong("up.mid")}, TOpenSongs::Now);
            TickLoaded();
            ASSERT_EQ(GetSystemState(), MidiPlaying);
            if (c.before == Before::Stopped)
                session->Stop();
        }
        std::vector<std::string> songs;
        for (int i = 0; i < c.songs; ++i)
            songs.push_back(LongSong("new" + std::to_string(i) + ".mid"));
        const TSessionChange opened = session->Open(songs, c.how);
        EXPECT_EQ(opened.Status, c.status);
        EXPECT_EQ(opened.LoadAsked, c.loads);
        EXPECT_TRUE(opened.QueueChanged);
        const TSessionChange ticked = TickLoaded();
        EXPECT_EQ(FileName, c.loads ? songs[0] : (dir / "up.mid").string());
        EXPECT_EQ(Plays(), c.plays);
        EXPECT_EQ(session->Queue().Size(), c.songs + (c.before == Before::Nothing ? 0 : 1));
        if (c.loads) {
            EXPECT_TRUE(ticked.SongUp);
            EXPECT_EQ(ticked.Status, c.plays ? "Playing" : "");
        } else {
            EXPECT_FALSE(ticked.SongShown);
        }
        if (SongIsUp())
            TransportStop();
    }
}

TEST_F(SessionTest, AQueuePlaysThroughAndPassesOverASongThatFails) {
    Start();
    TickLoaded();
    const std::string a = ShortSong("a.mid"), bad = BadSong("bad.mid"), c = ShortSong("c.mid");
    session->Open({a, bad, c}, TOpenSongs::Now);
    const TSessionChange first = TickLoaded();
    EXPECT_EQ(first.RememberSong, a);
    EXPECT_EQ(first.Play, TPlayShown::Playing);
    // a ends; bad.mid fails with its report beside it (a stays up) and the
    // queue goes on to c.
    const TSessionChange third = TickUntil([&] { return FileName == c && Plays(); });
    EXPECT_NE(window.FirstReport().find("Header not found"), std::string::npos) << window.FirstReport();
    EXPECT_EQ(session->Queue().Entries()[1].Problem, "bad.mid is not a MIDI file or a MusicXML score");
    EXPECT_EQ(third.RememberSong, c);
    EXPECT_EQ(session->Queue().Current(), 2);
    // The last song ends, and the queue with it.
    TSessionChange end = TickUntil([] { return GetSystemState() == MidiUp; });
    end.Merge(TickLoaded()); // (the player may have found the end before the tick)
    EXPECT_EQ(end.Play, TPlayShown::Ended);
    EXPECT_EQ(end.Status, "Stopped");
    EXPECT_FALSE(TickLoaded().LoadAsked);
    EXPECT_EQ(FileName, c);
    EXPECT_FALSE(session->HasNext());
}

TEST_F(SessionTest, ASongThatStartsAndEndsBetweenTwoTicksMovesTheQueueOn) {
    Start();
    TickLoaded();
    // A short song opened while another plays: the player, still busy with
    // the one before, takes up the Play after the tick that asked for it.
    const std::string up = LongSong("up.mid"), a = ShortSong("a.mid"), b = LongSong("b.mid");
    session->Open({up}, TOpenSongs::Play);
    TickLoaded();
    ASSERT_TRUE(Plays());
    session->Open({a, b}, TOpenSongs::Now);
    TickLoaded(); // a comes up and is asked to play
    // It plays and ends before the next tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    TickUntil([&] { return FileName == b && Plays(); });
    EXPECT_EQ(FileName, b);
    EXPECT_TRUE(Plays());
}

TEST_F(SessionTest, NextAndPreviousStopAtTheEndsAndKeepPlaying) {
    Start();
    TickLoaded();
    const std::string gone = (dir / "gone.mid").string(), a = LongSong("a.mid"), b = LongSong("b.mid");
    session->Open({gone, a, b}, TOpenSongs::Now); // the missing one is passed over at once
    TickLoaded();
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(session->Queue().Entries()[0].Problem, QueueNotFound);
    EXPECT_FALSE(session->HasPrevious());
    EXPECT_FALSE(session->Previous().LoadAsked);
    session->Stop();
    // Stopped, Next loads the song; while one plays, the next one plays.
    ASSERT_TRUE(session->Next().LoadAsked);
    TickLoaded();
    EXPECT_EQ(FileName, b);
    EXPECT_FALSE(Plays());
    EXPECT_FALSE(session->HasNext());
    EXPECT_FALSE(session->Next().LoadAsked);
    session->Play();
    ASSERT_TRUE(session->Previous().LoadAsked);
    TickLoaded();
    EXPECT_EQ(FileName, a);
    EXPECT_TRUE(Plays());
}

TEST_F(SessionTest, TicksWhileALoadRunsLeaveTheQueueAndTheSongThatPlays) {
    Start();
    TickLoaded();
    const std::string a = ShortSong("a.mid"), b = ShortSong("b.mid");
    const std::string large = Write("large.mid", ManyNotes(2000000));
    session->Open({a, b}, TOpenSongs::Now);
    TickLoaded();
    ASSERT_TRUE(Plays());
    // A song of 12 MB loads beside a, which ends meanwhile or falls silent
    // when the large one comes up: the queue never asks for b.
    ASSERT_TRUE(session->Load(large).LoadAsked);
    EXPECT_EQ(FileName, a); // the song that is up
    TSessionChange during = session->Tick();
    EXPECT_TRUE(during.Load.Running);
    EXPECT_FALSE(during.SongShown);
    EXPECT_EQ(session->Queue().Current(), 0);
    during.Merge(TickLoaded());
    EXPECT_FALSE(during.LoadAsked);
    EXPECT_TRUE(during.SongUp);
    EXPECT_EQ(FileName, large);
    EXPECT_EQ(session->Queue().Entries()[size_t(session->Queue().Current())].Path, large);
    EXPECT_FALSE(TickLoaded().LoadAsked);
}

TEST_F(SessionTest, AutoPlayIsTheSongsOwn) {
    Start();
    TickLoaded();
    const std::string up = LongSong("up.mid"), song = LongSong("song.mid");
    for (bool autoPlay : {true, false}) {
        SCOPED_TRACE(autoPlay ? "Auto Play on" : "Auto Play off");
        // The song's settings keep its Auto Play.
        session->Open({song}, TOpenSongs::Now);
        TickLoaded();
        session->Stop();
        WindowSettings.AutoPlay = autoPlay;
        ASSERT_EQ(session->SaveOptions(), "");
        // Another song up, with Auto Play off; then the song once more.
        session->Open({up}, TOpenSongs::Now);
        WindowSettings.AutoPlay = false;
        TickLoaded();
        session->Stop();
        session->Open({song}, TOpenSongs::Now);
        const TSessionChange loaded = TickLoaded();
        ASSERT_TRUE(loaded.SongUp);
        EXPECT_EQ(WindowSettings.AutoPlay, autoPlay);
        EXPECT_EQ(Plays(), autoPlay);
        session->Stop();
    }
}

TEST_F(SessionTest, AnUnattendedRunClosesAfterItsSong) {
    for (const char* mode : {"-C", "-T"}) {
        SCOPED_TRACE(mode);
        session = std::make_unique<TSession>();
        MidiShallClose = false;
        const std::string song = ShortSong("song.mid");
        Start({song, mode});
        EXPECT_EQ(session->Queue().Size(), 0); // one song, no queue
        TSessionChange first = TickLoaded();
        EXPECT_EQ(first.Play, TPlayShown::Playing);
        // The song ends; the program ends on the eleventh tick after.
        TickUntil([] { return MidiShallClose.load(); });
        ASSERT_TRUE(MidiShallClose.load());
        int ticks = 0;
        TSessionChange change;
        while (change.ExitCode < 0 && ticks < 20) {
            change = TickLoaded();
            ++ticks;
        }
        EXPECT_EQ(change.ExitCode, 0);
        EXPECT_GE(ticks, 10);
        EXPECT_LE(ticks, 11);
        MidiTest = false;
    }
    // A song that is not there ends the run at once, with why.
    session = std::make_unique<TSession>();
    MidiShallClose = false;
    const std::string gone = (dir / "gone.mid").string();
    Start({gone, "-C"});
    const TSessionChange end = TickLoaded();
    EXPECT_EQ(end.ExitCode, 1);
    EXPECT_EQ(end.EndLine, "\"" + gone + "\" could not be loaded: Could not open file: " + gone);
}

TEST_F(SessionTest, WhatIsNotASongIsRefusedBeforeAnythingIsUnloaded) {
    Start();
    TickLoaded();
    const std::string a = LongSong("a.mid");
    session->Open({a}, TOpenSongs::Now);
    TickLoaded();
    const std::string text = Write("notes.txt", Bytes{'x'});
    const TSessionChange dropped = session->Drop({text, dir.string(), std::string("a\0b.mid", 7)}, TOpenSongs::Now);
    ASSERT_EQ(dropped.Reports.size(), 1u);
    EXPECT_EQ(dropped.Reports[0].Text,
              "Not opened: \"notes.txt\" is not a MIDI file, a MusicXML score or a play list. \"" + dir.string() +
                  "\" is not a file. \"a%00b.mid\" is not a file name: it "
                  "holds a NUL byte.");
    EXPECT_FALSE(dropped.LoadAsked);
    EXPECT_TRUE(Plays());
    EXPECT_EQ(FileName, a);
}
