#include "control/Transport.h"
#include "AppFixture.h"

#include "playback/EventRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

using TransportTest = AppTest;

namespace {
bool Shown(const QWidget* w) { return !w->isHidden(); }
} // namespace

TEST_F(TransportTest, PlayPauseStopAndTheEndOfTheSong) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    app.main->BitBtnStopClick(); // the song of the command line plays at once: the test starts it stopped
    TFormMidiGui& w = *app.main;
    EXPECT_TRUE(Shown(w.BitBtnPlay));
    EXPECT_FALSE(Shown(w.BitBtnPause));
    EXPECT_FALSE(w.BitBtnStop->isEnabled());

    w.BitBtnPlayClick();
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_FALSE(Shown(w.BitBtnPlay));
    EXPECT_TRUE(Shown(w.BitBtnPause));
    EXPECT_TRUE(w.BitBtnStop->isEnabled());
    EXPECT_EQ(w.StatusPanels[0]->text(), "Playing");
    // The song's length counts from the first note on.
    EXPECT_EQ(MidiDeltaTotalIn.load(), 96 * 2000);

    // The player plays the first three events and waits for the far-off
    // fourth.
    QTRY_COMPARE_WITH_TIMEOUT(MidiEventIndexOut.load(), 3, 5000);
    w.BitBtnPauseClick();
    EXPECT_EQ(GetSystemState(), MidiPaused);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Paused");
    EXPECT_TRUE(Shown(w.BitBtnPlay));
    w.BitBtnPlayClick(); // continues from the paused event
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_EQ(MidiEventIndexOut.load(), 3);

    w.BitBtnStopClick();
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(MidiEventIndexOut.load(), 0);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Stopped");
    EXPECT_FALSE(w.BitBtnStop->isEnabled());
    EXPECT_TRUE(Shown(w.BitBtnPlay));

    // The end of the song, as the player leaves it: the tick shows Stopped.
    w.BitBtnPlayClick();
    SetSystemState(MidiUp);
    MidiEventIndexOut = ::Song().MidiEventIndexIn.load();
    app.Tick();
    EXPECT_EQ(w.StatusPanels[0]->text(), "Stopped");
    EXPECT_TRUE(Shown(w.BitBtnPlay));
    EXPECT_FALSE(Shown(w.BitBtnPause));
    EXPECT_TRUE(w.BitBtnStop->isEnabled()); // stays enabled after the end
}

TEST_F(TransportTest, CycleMarks) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    app.main->BitBtnStopClick(); // the song of the command line plays at once: the test starts it stopped
    TFormMidiGui& w = *app.main;
    // While stopped: the loop is the whole song.
    EXPECT_TRUE(Shown(w.BitBtnSetCycleStartMark));
    w.BitBtnSetCycleStartMarkClick();
    EXPECT_FALSE(Shown(w.BitBtnSetCycleStartMark));
    EXPECT_TRUE(Shown(w.BitBtnSetCycleEndMark));
    w.BitBtnSetCycleEndMarkClick();
    EXPECT_TRUE(Shown(w.BitBtnContinue));
    int32_t firstNote = 0;
    while ((::Song().MidiEvents[firstNote].Bytes[0] & 0xF0) != 0x90)
        ++firstNote;
    EXPECT_EQ(MidiCycleStartMark.load(), firstNote);
    EXPECT_EQ(MidiCycleEndMark.load(), ::Song().MidiEventIndexIn);
    w.BitBtnContinueClick();
    EXPECT_TRUE(Shown(w.BitBtnSetCycleStartMark));
    EXPECT_EQ(MidiCycleStartMark.load(), -1);
    EXPECT_EQ(MidiCycleEndMark.load(), -1);

    // The marks are where the player is: the start mark at a seek's place
    // while paused, the end mark while playing; the player jumps back when
    // it gets to the end mark, and the seek bar shows both.
    w.SeekTo(0); // paused at the first note
    const TSongPlace start = SongPlace();
    w.BitBtnSetCycleStartMarkClick();
    EXPECT_EQ(MidiCycleStartMark.load(), start.Event);
    EXPECT_EQ(MidiCycleStartTime.load(), MidiDeltaTotalOut.load());
    EXPECT_EQ(SongPlace().LoopStartMs, 0);
    w.BitBtnPlayClick();
    ASSERT_EQ(GetSystemState(), MidiPlaying);
    w.BitBtnSetCycleEndMarkClick();
    EXPECT_EQ(MidiCycleStartMark.load(), start.Event);
    EXPECT_GE(MidiCycleEndMark.load(), start.Event);
    EXPECT_EQ(SongPlace().LoopStartMs, 0);
    EXPECT_GE(SongPlace().LoopEndMs, 0);
    // Stop brings the start mark back.
    w.BitBtnStopClick();
    EXPECT_TRUE(Shown(w.BitBtnSetCycleStartMark));
    EXPECT_EQ(MidiCycleEndMark.load(), -1);
}

TEST_F(TransportTest, LayoutFollowsTheChannelsShown) {
    TestApp app({});
    app.Tick();
    TFormMidiGui& w = *app.main;
    // A song on channels 1 and 3: rows 1..3, row 2 shown but disabled.
    app.Load(LongSong());
    EXPECT_TRUE(Shown(w.CheckBoxes[2]));
    EXPECT_FALSE(w.CheckBoxes[2]->isEnabled());
    EXPECT_TRUE(w.CheckBoxes[3]->isEnabled());
    EXPECT_FALSE(Shown(w.CheckBoxes[4]));
    EXPECT_EQ(MidiNumberOfChannels, 3);
    EXPECT_LT(w.CheckBoxes[1]->y(), w.CheckBoxes[3]->y());
    // A song without a channel message counts four rows.
    app.Load(Song("meta.mid", Header(0, 1, 96) + Track(Meta(0, 0x03, "Nothing"))));
    EXPECT_EQ(MidiNumberOfChannels, 4);
}

TEST_F(TransportTest, DropDownEntriesGivePrograms) {
    TestApp app({QString::fromStdString(LongSong())}); // program 5 on channel 1, none on 3
    app.Tick();
    TFormMidiGui& w = *app.main;
    const struct {
        int entry, program;
        bool rhythm;
    } cases[] = {{1, 0, false}, {2, 53, false}, {3, 68, false}, {4, 41, false}, {5, 115, true}, {0, 5, false}};
    for (const auto& c : cases) {
        MidiDataComboBoxChanged[1] = false;
        w.ComboBoxes[1]->setCurrentIndex(c.entry);
        // The program is current before the player can see the flag.
        EXPECT_EQ(MidiDataComboBoxValue[1].load(), c.program) << c.entry;
        EXPECT_EQ(MidiDataRhythm[1].load(), c.rhythm) << c.entry;
        EXPECT_TRUE(MidiDataComboBoxChanged[1].load());
    }
    EXPECT_EQ(w.ComboBoxes[1]->toolTip(), "Original=Electric Piano 2");
    w.ComboBoxes[3]->setCurrentIndex(4);
    w.ComboBoxes[3]->setCurrentIndex(0);
    EXPECT_EQ(MidiDataComboBoxValue[3].load(), 0); // no program change in the song
}

TEST_F(TransportTest, PanBarsAndCheckBoxesReachTheModel) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    TFormMidiGui& w = *app.main;
    // A channel without pan controllers starts at the centre.
    EXPECT_EQ(w.PanSliders[1]->value(), 64);
    w.PanSliders[1]->setValue(100);
    // The pan reaches the player at once, and holds over the song's.
    EXPECT_EQ(MidiDataPanorama[1].load(), 100);
    EXPECT_TRUE(MidiDataPanoramaChanged[1].load());
    EXPECT_TRUE(LiveStripChoice(1).Pan);
    EXPECT_FALSE(LiveStripChoice(2).Pan);
    w.CheckBoxes[3]->setChecked(false);
    app.Tick();
    EXPECT_TRUE(LiveStripChoice(1).Pan);
    EXPECT_FALSE(MidiDataChecked[3].load());
    EXPECT_TRUE(MidiDataChecked[1].load());
}

TEST_F(TransportTest, MixerFollowsTheSongAndTheFaders) {
    TestApp app({QString::fromStdString(LongSong())});
    app.Tick();
    TFormMidiMixer& m = *app.mixer;
    app.mixer->TimerTimer(); // after a load: levels to the faders
    for (int ch = 1; ch <= 16; ++ch)
        EXPECT_EQ(m.TrackBars[ch]->value(), 64) << ch;
    EXPECT_TRUE(m.TrackBars[3]->isEnabled());
    EXPECT_FALSE(m.TrackBars[4]->isEnabled());
    m.TrackBars[2]->setValue(127);
    m.TrackBarMain->setValue(0); // the main fader's lowest is 1: 0 would be the neutral level at its bottom
    m.TimerTimer();
    EXPECT_EQ(MidiDataMixer[2].load(), 127);
    EXPECT_EQ(MidiDataMixer[0].load(), 1);
    m.TrackBarMain->setValue(32);
    m.TimerTimer();
    EXPECT_EQ(MidiDataMixer[0].load(), 32);
}
