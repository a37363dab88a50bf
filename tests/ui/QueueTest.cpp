// The play queue in the main window: songs opened together, Next and
// Previous, a song that cannot be played, Auto Play at a song's end,
// playlists, the dock and Open Recent.
#include "AppFixture.h"
#include "ui/QueueDock.h"

#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

class QueueTest : public AppTest {
protected:
    std::optional<ScopedEnv> configHome;

    void SetUp() override {
        AppTest::SetUp();
        configHome.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
    }
    void TearDown() override {
        configHome.reset();
        AppTest::TearDown();
    }
    // A song of one short note: it ends a moment after it starts.
    std::string ShortSong(const std::string& name) {
        return Song(name, Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(12, {0x80, 60, 0})));
    }
    static QStringList Paths(std::initializer_list<std::string> paths) {
        QStringList list;
        for (const std::string& p : paths)
            list << QString::fromStdString(p);
        return list;
    }
    // Ticks the status timer until done holds, for at most ten seconds.
    static bool TickUntil(TestApp& app, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            app.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};

std::vector<QString> Rows(const QListWidget* list) {
    std::vector<QString> rows;
    for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text());
    return rows;
}

} // namespace

TEST_F(QueueTest, SongsOpenedTogetherPlayInTurn) {
    TestApp app({});
    TFormMidiGui& w = *app.main;
    const std::string a = LongSong("a.mid"), b = LongSong("b.mid"), c = LongSong("c.mid");
    w.OpenSongs(Paths({a, b, c}), TOpenSongs::Queue); // an idle window: the first one comes up and plays
    app.Tick();
    ASSERT_EQ(w.Session.Queue().Size(), 3);
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(w.Session.Queue().Current(), 0);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Playing");
    EXPECT_FALSE(w.HasPreviousSong());
    EXPECT_TRUE(w.HasNextSong());
    w.BitBtnStopClick();

    // Next while stopped loads the song; Next while playing plays it.
    w.NextSong();
    app.Tick();
    EXPECT_EQ(FileName, b);
    EXPECT_EQ(GetSystemState(), MidiUp);
    w.BitBtnPlayClick();
    w.NextSong();
    app.Tick();
    EXPECT_EQ(FileName, c);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_FALSE(w.HasNextSong());
    w.NextSong(); // at the end: nothing changes
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    w.PreviousSong();
    app.Tick();
    EXPECT_EQ(FileName, b);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    w.BitBtnStopClick();

    // More songs join the queue behind the one that is up, and the status
    // bar says so.
    const std::string d = LongSong("d.mid");
    w.OpenSongs(Paths({d}), TOpenSongs::Queue);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Queued: d.mid (4 of 4)");
    app.Tick();
    EXPECT_EQ(FileName, b);
    EXPECT_EQ(w.Session.Queue().Size(), 4);
    // Or one comes up at once; over a song that is up it plays by its own
    // Auto Play (off).
    w.OpenSongs(Paths({a}), TOpenSongs::Now);
    app.Tick();
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(w.Session.Queue().Current(), 4);
    EXPECT_EQ(GetSystemState(), MidiUp);

    // The dock lists them, the current one first among equals.
    EXPECT_EQ(Rows(w.QueueDock->List), (std::vector<QString>{"a.mid", "b.mid", "c.mid", "d.mid", "a.mid"}));
    EXPECT_TRUE(w.QueueDock->List->item(4)->font().bold());
    EXPECT_FALSE(w.QueueDock->List->item(0)->font().bold());
}

TEST_F(QueueTest, SongsHandedOverBeforeTheFirstSongLoadsComeAfterIt) {
    // A second start of the program hands its songs over while the song of
    // the first start's command line is still loading.
    const std::string first = LongSong("first.mid"), b = LongSong("b.mid");
    TestApp app({QString::fromStdString(first)});
    TFormMidiGui& w = *app.main;
    w.OpenSongs(Paths({b}), TOpenSongs::Queue);
    app.Tick();
    EXPECT_EQ(FileName, first);
    ASSERT_EQ(w.Session.Queue().Size(), 2);
    EXPECT_EQ(w.Session.Queue().Current(), 0);
    EXPECT_TRUE(w.HasNextSong());
}

TEST_F(QueueTest, ASongTakenOutOfTheQueueStillCountsWhileItPlays) {
    const std::string a = LongSong("a.mid"), b = LongSong("b.mid");
    TestApp app({});
    TFormMidiGui& w = *app.main;
    w.OpenSongs(Paths({a}), TOpenSongs::Now);
    app.Tick();
    w.BitBtnPlayClick();
    w.Session.Queue().Remove(0);
    // Another start's song joins the queue; the playing song goes on.
    w.OpenSongs(Paths({b}), TOpenSongs::Queue);
    app.Tick();
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    // Moving on saves what the user set for the song left behind.
    w.SpinTempoProcent->setValue(150);
    w.ApplyFields();
    w.NextSong();
    app.Tick();
    EXPECT_EQ(FileName, b);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "org.velmora.Velmora" /
                                        "a.mid.options"));
}

TEST_F(QueueTest, ASongThatCannotPlayIsMarkedAndPassedOver) {
    TestApp app({});
    TFormMidiGui& w = *app.main;
    const std::string a = LongSong("a.mid"), bad = Song("bad.mid", Bytes{'n', 'o', ' ', 'M', 'I', 'D', 'I'});
    const std::string gone = (dir / "gone.mid").string(), c = LongSong("c.mid");
    w.OpenSongs(Paths({gone, a, bad, c}), TOpenSongs::Now);
    app.Tick();
    EXPECT_EQ(FileName, a); // the missing one is passed over at once
    EXPECT_EQ(w.Session.Queue().Entries()[0].Problem, QueueNotFound);

    w.BitBtnPlayClick();
    w.NextSong();
    app.Tick(); // bad.mid fails to load: marked, and the queue goes on
    // The report's plain line, not the decoder's "Assert Failed: Header not found (…)".
    EXPECT_EQ(w.Session.Queue().Entries()[2].Problem, "bad.mid is not a MIDI file or a MusicXML score");
    app.Tick();
    EXPECT_EQ(FileName, c);
    EXPECT_EQ(w.Session.Queue().Current(), 3);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    // Back past it, the other way.
    w.PreviousSong();
    app.Tick();
    EXPECT_EQ(FileName, a);

    // The dock shows why, in the row and its tip.
    const QListWidgetItem* row = w.QueueDock->List->item(2);
    EXPECT_TRUE(row->text().startsWith("bad.mid — ")) << row->text().toStdString();
    EXPECT_TRUE(row->toolTip().contains(QString::fromStdString(w.Session.Queue().Entries()[2].Problem)));
    EXPECT_EQ(w.QueueDock->List->item(0)->text(), "gone.mid — not found");

    // Reordered and removed from the dock; a double click plays.
    w.QueueDock->List->setCurrentRow(3);
    w.QueueDock->ButtonUp->click();
    EXPECT_EQ(Rows(w.QueueDock->List)[2], "c.mid");
    EXPECT_EQ(w.QueueDock->List->currentRow(), 2);
    w.QueueDock->List->setCurrentRow(0);
    w.QueueDock->ButtonRemove->click();
    EXPECT_EQ(w.Session.Queue().Size(), 3);
    emit w.QueueDock->List->itemActivated(w.QueueDock->List->item(1)); // c.mid
    app.Tick();
    EXPECT_EQ(FileName, c);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    w.BitBtnStopClick();
}

TEST_F(QueueTest, AQueueOfThreePlaysThroughWithoutAutoPlay) {
    TestApp app({});
    TFormMidiGui& w = *app.main;
    const std::string a = ShortSong("a.mid"), b = ShortSong("b.mid"), c = ShortSong("c.mid");
    w.OpenSongs(Paths({a, b, c}), TOpenSongs::Now);
    app.Tick();
    EXPECT_FALSE(w.MenuItemAutoPlay->isChecked());
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_FALSE(w.BitBtnPause->isHidden());
    for (const std::string& next : {b, c})
        ASSERT_TRUE(TickUntil(app, [&] { return FileName == next && GetSystemState() == MidiPlaying; })) << next;
    EXPECT_EQ(w.Session.Queue().Current(), 2);
    EXPECT_TRUE(w.QueueDock->List->item(2)->font().bold());
    // The last song ends, and the queue with it.
    ASSERT_TRUE(TickUntil(app, [&] { return GetSystemState() == MidiUp; }));
    app.Tick(3);
    EXPECT_EQ(FileName, c);
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Stopped");
    EXPECT_TRUE(w.BitBtnPause->isHidden());
}

TEST_F(QueueTest, ASongHandedToAnIdleWindowPlaysAndOneHandedWhilePlayingWaits) {
    TestApp app({});
    app.Tick(); // the empty start laid out
    TFormMidiGui& w = *app.main;
    const std::string a = LongSong("a.mid"), b = LongSong("b.mid"), c = LongSong("c.mid");
    w.OpenSongs(Paths({a}), TOpenSongs::Queue);
    app.Tick();
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_TRUE(w.BitBtnPlay->isHidden());
    EXPECT_FALSE(w.BitBtnPause->isHidden());
    w.OpenSongs(Paths({b, c}), TOpenSongs::Queue);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Queued: b.mid (2 of 3)");
    app.Tick(2);
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Queued: b.mid (2 of 3)");
    EXPECT_EQ(Rows(w.QueueDock->List), (std::vector<QString>{"a.mid", "b.mid", "c.mid"}));
    w.BitBtnStopClick();
}

// A settings file or a playlist that is a FIFO once hung the start or the
// window for good; a settings file linked to a device node got the node
// replaced by a regular file.
TEST_F(QueueTest, AFifoOrADeviceNamedAsSettingsOrPlaylistIsLeftAlone) {
    const std::filesystem::path folder = dir / "config" / "org.velmora.Velmora";
    std::filesystem::create_directories(folder);
    const std::filesystem::path fifo = dir / "list.m3u";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder / "velmora.conf").c_str(), 0600), 0);
    for (bool link : {false, true}) {
        if (link) {
            std::filesystem::remove(folder / "velmora.conf");
            std::filesystem::create_symlink("/dev/null", folder / "velmora.conf");
        }
        TestApp app({});
        TFormMidiGui& w = *app.main;
        w.OpenSongs(Paths({LongSong("a.mid")}), TOpenSongs::Now);
        app.Tick(); // the song loaded is kept as a recent song: not into these
        EXPECT_EQ(FileName, (dir / "a.mid").string());
        EXPECT_TRUE(w.RecentSongs().isEmpty());
        const int queued = w.Session.Queue().Size();
        w.OpenSongs({QString::fromStdString(fifo.string())}, TOpenSongs::Now); // said, not waited on
        EXPECT_EQ(w.Session.Queue().Size(), queued);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "velmora.conf"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(QueueTest, PlaylistsAndRecentSongs) {
    TestApp app({});
    TFormMidiGui& w = *app.main;
    const std::string a = LongSong("a.mid"), b = LongSong("b.mid");
    std::filesystem::create_directory(dir / "lists");
    w.OpenSongs(Paths({a, b}), TOpenSongs::Now);
    app.Tick();
    w.NextSong();
    app.Tick();
    EXPECT_EQ(w.RecentSongs(), Paths({b, a}));

    // The queue as a playlist, opened again: its songs join the queue.
    const QString list = QString::fromStdString((dir / "lists/q.m3u8").string());
    ASSERT_TRUE(w.SaveQueueAs(list));
    w.OpenSongs({list}, TOpenSongs::Now);
    app.Tick();
    ASSERT_EQ(w.Session.Queue().Size(), 4);
    EXPECT_EQ(w.Session.Queue().Entries()[2].Path, a);
    EXPECT_EQ(FileName, a);
    EXPECT_EQ(w.RecentSongs(), Paths({a, b}));
    EXPECT_FALSE(w.SaveQueueAs(QString::fromStdString(dir.string()))); // a folder: said, not crashed

    // Open Recent: a missing song is named so, and when chosen offers to
    // leave the list.
    std::filesystem::remove(b);
    emit w.MenuOpenRecent->aboutToShow();
    const QList<QAction*> entries = w.MenuOpenRecent->actions();
    ASSERT_EQ(entries.size(), 4); // two songs, a separator, Clear List
    EXPECT_EQ(entries[0]->text(), "&1 a.mid");
    EXPECT_EQ(entries[1]->text(), "&2 b.mid (missing)");
    EXPECT_TRUE(entries[1]->isEnabled());
    entries[1]->trigger();
    auto* box = w.findChild<QMessageBox*>("RecentSongMissing");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("b.mid"));
    box->button(QMessageBox::Yes)->click();
    EXPECT_EQ(w.RecentSongs(), Paths({a}));
    EXPECT_EQ(FileName, a);

    emit w.MenuOpenRecent->aboutToShow();
    w.MenuOpenRecent->actions().last()->trigger(); // Clear List
    EXPECT_TRUE(w.RecentSongs().isEmpty());
}
