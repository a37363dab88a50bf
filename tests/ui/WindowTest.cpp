// The main window as a desktop user drives it: keys, failed loads, drops,
// the seek bar and time, the spin boxes, the size.
#include "AppFixture.h"
#include "control/Transport.h"
#include "model/SongOptions.h"
#include "ui/Keys.h"
#include "ui/Placement.h"
#include "ui/QueueDock.h"
#include "ui/SeekBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Shown and active, so that window-wide keys reach it.
void Activate(TFormMidiGui& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

} // namespace

class WindowTest : public AppTest {
protected:
    // 120 quarter notes on channel 1 at the default tempo (a song without a
    // tempo event plays at 120 quarters a minute): 500 ms each, a minute in
    // all.
    std::string MinuteSong() {
        Bytes events;
        for (int i = 0; i < 120; ++i)
            events = events + Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0});
        return Song("minute.mid", Header(0, 1, 96) + Track(events));
    }
    // One note on each of the sixteen channels, with long names.
    std::string SixteenChannels() {
        Bytes tracks;
        for (int c = 0; c < 16; ++c)
            tracks = tracks +
                     Track(Ev(0, {uint8_t(0x90 + c), 60, 100}) +
                           Meta(0, 0x03, "A rather long name for the instrument of channel " + std::to_string(c + 1)) +
                           Ev(960, {uint8_t(0x80 + c), 60, 0}));
        return Song("sixteen.mid", Header(1, 16, 96) + tracks);
    }
};

TEST_F(WindowTest, SpacePlaysAndPausesWhereverTheFocusIsInEveryWindow) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    app.main->BitBtnStopClick(); // the song of the command line plays at once: the test starts it stopped
    TFormMidiGui& w = *app.main;
    Activate(w);
    QSignalSpy playback(&w, &TFormMidiGui::PlaybackChanged);
    const auto space = [](QWidget* at, TSystemState expected) {
        QTest::keyClick(at, Qt::Key_Space);
        EXPECT_EQ(GetSystemState(), expected) << at->metaObject()->className();
    };
    // A click on a button leaves the focus where it was: the next Space
    // plays or pauses, it does not press that button again.
    w.CheckBoxes[1]->setFocus();
    for (QToolButton* b : {w.BitBtnPlay, w.BitBtnSetCycleStartMark, w.BitBtnResetFields}) {
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(w.focusWidget(), w.CheckBoxes[1]);
    }
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_TRUE(w.BitBtnSetCycleEndMark->isVisible());
    // Every control of the strip and the fields; the check box stays ticked,
    // the cycle mark stays where it was set.
    for (QWidget* focus : {static_cast<QWidget*>(w.CheckBoxes[1]), static_cast<QWidget*>(w.ComboBoxes[1]),
                           static_cast<QWidget*>(w.PanSliders[1]), static_cast<QWidget*>(w.SpinTempoProcent),
                           static_cast<QWidget*>(w.BitBtnStop)}) {
        focus->setFocus();
        space(focus, MidiPaused);
        space(focus, MidiPlaying);
    }
    EXPECT_TRUE(w.CheckBoxes[1]->isChecked());
    EXPECT_TRUE(w.BitBtnSetCycleEndMark->isVisible());
    EXPECT_EQ(w.SpinTempoProcent->text(), "100");
    EXPECT_EQ(playback.count(), 11);

    // The program's other windows: the mixer (a fader focused), the lyrics,
    // the queue.
    w.MenuItemMidiMixerClick();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.mixer));
    app.mixer->TrackBars[1]->setFocus();
    space(app.mixer->TrackBars[1], MidiPaused);
    const int level = app.mixer->TrackBars[1]->value();
    QTest::keyClick(app.mixer->TrackBars[1], Qt::Key_Up); // the fader keeps its arrows
    EXPECT_EQ(app.mixer->TrackBars[1]->value(), level + 1);
    EXPECT_EQ(GetSystemState(), MidiPaused);
    QTest::keyClick(app.mixer->TrackBars[1], Qt::Key_M); // M closes it from there too
    EXPECT_TRUE(app.mixer->isHidden());
    app.text->show();
    app.text->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.text));
    space(app.text, MidiPlaying);
    w.QueueDock->show();
    w.QueueDock->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.QueueDock));
    space(w.QueueDock->widget(), MidiPaused);

    // A dialog keeps Space: it presses the dialog's focused button.
    QDialog dialog(&w);
    auto* ok = new QPushButton("OK", &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ok->setFocus();
    space(ok, MidiPaused);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // A button reached by Tab is pressed by Return.
    Activate(w);
    w.BitBtnStop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.BitBtnStop, Qt::Key_Return);
    QTest::qWait(200); // the button's click shows before it acts
    EXPECT_EQ(GetSystemState(), MidiUp);
}

TEST_F(WindowTest, AnEscThatClosesAPopupDoesNotEndTheProgram) {
    TestApp app({QString::fromStdString(LongSong("esc.mid"))});
    app.Tick();
    TFormMidiGui& w = *app.main;
    Activate(w);
    app.MessageTick(10); // the loading message has gone
    // The Esc that closes a drop-down's list, and a second one at once.
    QComboBox* box = w.ComboBoxes[1];
    box->setFocus();
    box->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(app.exitCode, -1);
    // A report waiting for its OK is open: Esc is not the main window's.
    QTest::qWait(TWindowKeys::EscGraceMs + 50);
    w.ShowMessage("Error Message", "Assert Failed: something odd");
    EXPECT_FALSE(w.Keys->EscIsTheMainWindows());
    app.message->close();
    // A held Esc is no request either; a fresh one, with nothing else open,
    // saves and ends.
    QTest::qWait(TWindowKeys::EscGraceMs + 50);
    Activate(w);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w.CheckBoxes[1], &held);
    EXPECT_EQ(app.exitCode, -1);
    QTest::keyClick(w.CheckBoxes[1], Qt::Key_Escape);
    EXPECT_EQ(app.exitCode, 0);
}

TEST(WindowPlaces, BesideTheMainWindowWhereTheScreenHasRoom) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize mixer(600, 400);
    const struct {
        const char* where;
        QRect main;
        QPoint expected;
    } cases[] = {
        {"room on the right", {100, 100, 500, 600}, {610, 100}},
        {"room on the left only", {900, 100, 600, 600}, {290, 100}},
        {"maximised: over its right edge", {0, 0, 1600, 1000}, {1000, 0}},
        {"low on the screen: its bottom kept on it", {100, 800, 500, 150}, {610, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BesidePosition(c.main, mixer, screen), c.expected) << c.where;
    // Too big for the screen: its top-left corner stays on it.
    EXPECT_EQ(BesidePosition({0, 0, 1600, 1000}, QSize(2000, 1200), screen), QPoint(0, 0));
    EXPECT_EQ(CentredPosition({1200, 0, 400, 300}, QSize(300, 200), screen), QPoint(1250, 50));
    EXPECT_EQ(CentredPosition({1400, 900, 200, 100}, QSize(300, 200), screen), QPoint(1300, 800));
}

TEST_F(WindowTest, CtrlQSavesAndEnds) {
    const std::string song = LongSong("quit.mid");
    TestApp app({QString::fromStdString(song)});
    app.Tick();
    Activate(*app.main);
    // From any window of the program: here the lyrics.
    app.text->show();
    app.text->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.text));
    QTest::keyClick(app.text, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(app.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(GetUserProfile(song)));
}

TEST_F(WindowTest, AFailedLoadLeavesNoSong) {
    Bytes noise;
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245 + 12345;
        noise.push_back(uint8_t(x >> 16));
    }
    std::filesystem::create_directory(dir / "folder.mid");
    const std::string failures[] = {
        Song("bad.mid", noise),        Song("MThd.mid", Header(1, 3, 96) + noise),
        Song("score.xml", {'n', 'o'}), (dir / "missing.mid").string(),
        (dir / "folder.mid").string(),
    };
    TestApp app({});
    app.Tick();
    TFormMidiGui& w = *app.main;
    QSignalSpy songs(&w, &TFormMidiGui::SongChanged);
    for (const std::string& failure : failures) {
        app.Load(LongSong());
        ASSERT_TRUE(w.BitBtnPlay->isEnabled());
        w.BitBtnPlayClick();
        std::filesystem::remove(GetUserProfile(failure)); // left by another test of a song so named
        app.Load(failure);
        EXPECT_EQ(w.windowTitle(), "Velmora") << failure;
        EXPECT_FALSE(w.BitBtnPlay->isEnabled()) << failure;
        EXPECT_FALSE(w.MenuItemPlayPause->isEnabled()) << failure;
        EXPECT_FALSE(w.MenuItemExportMidi->isEnabled()) << failure;
        EXPECT_FALSE(w.MenuItemExportAudio->isEnabled()) << failure;
        EXPECT_FALSE(w.LabelNoSong->isHidden()) << failure;
        for (int c = 1; c <= 16; ++c)
            EXPECT_TRUE(w.CheckBoxes[c]->isHidden()) << failure << " " << c;
        EXPECT_EQ(::Song().MidiEventIndexIn.load(), 0) << failure;
        // Nothing plays, and nothing is saved for it.
        w.PlayPause();
        EXPECT_NE(GetSystemState(), MidiPlaying) << failure;
        w.SaveOptions();
        EXPECT_FALSE(std::filesystem::exists(GetUserProfile(failure))) << failure;
    }
    EXPECT_EQ(songs.count(), 10);
}

TEST_F(WindowTest, AMissingSongOnTheCommandLineIsReportedAndLeavesNoTitle) {
    TestApp app({QString::fromStdString((dir / "nope.mid").string())});
    app.MessageTick();
    app.Tick();
    EXPECT_EQ(app.main->windowTitle(), "Velmora");
    EXPECT_FALSE(app.main->BitBtnPlay->isEnabled());
    EXPECT_TRUE(app.message->isVisible());
    EXPECT_EQ(app.message->LabelMessage->text(), "nope.mid was not found");
}

TEST_F(WindowTest, ADropOfWhatVelmoraDoesNotOpenKeepsThePlayingSong) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    TFormMidiGui& w = *app.main;
    w.BitBtnPlayClick();
    const std::string playing = FileName;
    std::filesystem::create_directory(dir / "folder.mid");
    for (const std::string& refused :
         {Song("notes.txt", {'h', 'i'}), (dir / "folder.mid").string(), (dir / "gone.mid").string()}) {
        // On the main window or on the message window: one check.
        if (refused.ends_with(".txt"))
            app.message->OnDropFiles({QString::fromStdString(refused)});
        else
            w.DropFiles({QString::fromStdString(refused)});
        app.Tick();
        EXPECT_EQ(GetSystemState(), MidiPlaying) << refused;
        EXPECT_EQ(FileName, playing) << refused;
        EXPECT_NE(app.message->LabelMessage->text().indexOf(
                      QString::fromStdString(std::filesystem::path(refused).filename().string())),
                  -1)
            << app.message->LabelMessage->text().toStdString();
    }
    // Of several, the ones Velmora opens are opened.
    const std::string other = LongSong("other.MID");
    w.DropFiles({QString::fromStdString((dir / "gone.mid").string()), QString::fromStdString(other)});
    app.Tick();
    EXPECT_EQ(FileName, other);
    EXPECT_TRUE(w.BitBtnPlay->isEnabled());
}

TEST_F(WindowTest, SpinBoxesClampApplyWhenSettledAndReset) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    TFormMidiGui& w = *app.main;
    EXPECT_EQ(w.LabelTempo->buddy(), w.SpinTempoProcent);
    EXPECT_EQ(w.LabelTranspose->buddy(), w.SpinTranspose);
    const struct {
        QSpinBox* field;
        int asked, shown;
    } cases[] = {{w.SpinTempoProcent, 5000, 1000}, {w.SpinTempoProcent, 5, 10},   {w.SpinTempoProcent, 150, 150},
                 {w.SpinTranspose, 300, 127},      {w.SpinTranspose, -300, -127}, {w.SpinTranspose, -3, -3}};
    for (const auto& c : cases) {
        c.field->setValue(c.asked);
        EXPECT_EQ(c.field->value(), c.shown);
        EXPECT_TRUE(w.FieldsSettle->isActive()); // not yet applied
        QTest::qWait(w.FieldsSettle->interval() + 100);
        EXPECT_EQ(c.field == w.SpinTempoProcent ? MidiTempoProcent.load() : int64_t(MidiTranspose.load()), c.shown);
    }
    // Typing applies on Enter, not key by key.
    w.SpinTempoProcent->selectAll();
    QTest::keyClicks(w.SpinTempoProcent, "2");
    EXPECT_EQ(MidiTempoProcent.load(), 150);
    QTest::keyClicks(w.SpinTempoProcent, "00");
    QTest::keyClick(w.SpinTempoProcent, Qt::Key_Return);
    EXPECT_EQ(MidiTempoProcent.load(), 200);
    w.BitBtnResetFields->click();
    EXPECT_EQ(w.SpinTempoProcent->value(), 100);
    EXPECT_EQ(w.SpinTranspose->value(), 0);
    EXPECT_EQ(MidiTempoProcent.load(), 100);
    EXPECT_EQ(MidiTranspose.load(), 0);
}

TEST_F(WindowTest, TimeLabelsFollowTheTempoAndTheSeekBarSeeksInEveryState) {
    TestApp app({QString::fromStdString(MinuteSong())});
    app.Tick();
    app.main->BitBtnStopClick(); // the song of the command line plays at once: the test starts it stopped
    TFormMidiGui& w = *app.main;
    EXPECT_EQ(w.LabelTotal->text(), "1:00");
    w.SpinTempoProcent->setValue(200);
    w.ApplyFields();
    app.Tick();
    EXPECT_EQ(w.LabelTotal->text(), "0:30");
    EXPECT_EQ(w.LabelElapsed->text(), "0:00");
    w.ResetFields();
    app.Tick();

    Activate(w);
    QSignalSpy seeked(&w, &TFormMidiGui::Seeked);
    TSeekBar& bar = *w.SeekBarMidi;
    const int y = bar.height() / 2;
    // Stopped: a click puts the song, paused, where it was clicked.
    const int half = bar.width() / 2;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(half, y));
    EXPECT_EQ(GetSystemState(), MidiPaused);
    const int64_t asked = bar.TimeAt(half);
    EXPECT_GE(SongElapsedMs(), asked);
    EXPECT_LT(SongElapsedMs(), asked + 500); // the next note
    ASSERT_EQ(seeked.count(), 1);
    EXPECT_EQ(seeked.last().at(0).toLongLong(), SongElapsedMs());
    EXPECT_EQ(w.LabelElapsed->text(), SongTimeText(SongElapsedMs()));
    // Paused: a drag goes where it ends.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 4, y));
    QTest::mouseMove(&bar, QPoint(bar.width() * 3 / 4, y));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.width() * 3 / 4, y));
    EXPECT_GE(SongElapsedMs(), bar.TimeAt(bar.width() * 3 / 4));
    EXPECT_EQ(GetSystemState(), MidiPaused);
    // The keys: Home, and 5 s either way.
    QTest::keyClick(&w, Qt::Key_Home);
    EXPECT_EQ(SongElapsedMs(), 0);
    QTest::keyClick(&w, Qt::Key_Right);
    EXPECT_EQ(SongElapsedMs(), 5000); // 5 s, where a note starts
    QTest::keyClick(&w, Qt::Key_Left);
    EXPECT_EQ(SongElapsedMs(), 0);
    // Playing: it plays on from there.
    w.BitBtnPlayClick();
    w.SeekTo(30000);
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_GE(SongElapsedMs(), 30000);
    w.BitBtnStopClick();
}

TEST_F(WindowTest, TheWindowFitsTheScreenWithSixteenChannels) {
    TestApp app({});
    app.Tick();
    TFormMidiGui& w = *app.main;
    EXPECT_FALSE(w.LabelNoSong->isHidden());
    EXPECT_EQ(w.LabelNoSong->text(), "Open a song (Ctrl+O) or drop a MIDI or MusicXML file here");
    app.Load(SixteenChannels());
    w.show();
    EXPECT_TRUE(w.LabelNoSong->isHidden());
    EXPECT_EQ(MidiNumberOfChannels, 16);
    EXPECT_LT(w.minimumHeight(), w.maximumHeight()); // resizable
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_LE(w.frameGeometry().height(), screen.height());
    // The transport and the seek bar lie inside the window; the strips scroll.
    for (QWidget* part : {static_cast<QWidget*>(w.BitBtnPlay), static_cast<QWidget*>(w.SeekBarMidi)})
        EXPECT_TRUE(w.rect().contains(QRect(part->mapTo(&w, QPoint(0, 0)), part->size())))
            << part->objectName().toStdString();
    // Long names are elided, whole in the hint.
    EXPECT_TRUE(w.CheckBoxes[16]->text().endsWith(QChar(0x2026)))
        << w.CheckBoxes[16]->text().toStdString() << "/" << w.CheckBoxes[16]->toolTip().toStdString();
    EXPECT_TRUE(w.CheckBoxes[16]->toolTip().endsWith("channel 16"));
    // Every channel that plays can be panned.
    for (int c = 1; c <= 16; ++c)
        EXPECT_TRUE(w.PanSliders[c]->isEnabled()) << c;
    // A drag near the centre is held there; a key steps past it.
    w.PanSliders[2]->setSliderDown(true);
    w.PanSliders[2]->setValue(66);
    EXPECT_EQ(w.PanSliders[2]->value(), 64);
    w.PanSliders[2]->setSliderDown(false);
    Activate(w);
    w.PanSliders[2]->setFocus();
    const int64_t before = SongElapsedMs();
    QTest::keyClick(w.PanSliders[2], Qt::Key_Right);
    EXPECT_EQ(w.PanSliders[2]->value(), 65);
    EXPECT_EQ(SongElapsedMs(), before); // the slider kept the key from the seek
}
