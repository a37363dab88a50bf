// The lyrics window with the program's other windows: its tabs, lines,
// arrow and scrolling, hidden at each load, shown by T and the menu item.
#include "AppFixture.h"
#include "playback/UnitMidiPlay.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

using LyricsWindowTest = AppTest;

namespace {

// A format 1 song with one lyric track per list of syllables, each syllable
// before a note of a quarter at 120 beats per minute.
Bytes Lyrics(const std::vector<std::vector<std::string>>& tracks, const std::vector<std::string>& names = {}) {
    Bytes song = Header(1, int(tracks.size()) + 1, 96) + Track(Meta(0, 0x51, "\x07\xA1\x20"));
    for (size_t t = 0; t < tracks.size(); ++t) {
        Bytes events = t < names.size() ? Meta(0, 0x03, names[t]) : Bytes{};
        for (const std::string& syllable : tracks[t])
            events = events + Meta(0, 0x05, syllable) + Ev(0, {uint8_t(0x90 + t), 60, 90}) +
                     Ev(96, {uint8_t(0x80 + t), 60, 0});
        song = song + Track(events);
    }
    return song;
}

// The first event index whose note-on carries text number k.
int32_t NoteOfText(int k) {
    for (int32_t i = 0; i < ::Song().MidiEventIndexIn; ++i)
        if ((::Song().MidiEvents[i].Bytes[0] & 0xF0) == 0x90 && ::Song().MidiTextsIndexNew[i] == k)
            return i;
    return -1;
}

} // namespace

TEST_F(LyricsWindowTest, TabsLinesAndTheArrow) {
    TestApp app({});
    app.Tick();
    TFormText& text = *app.text;
    app.Load(Song("duet.mid", Lyrics({{"Hel", "lo,", "world."}, {"Sec", "ond."}}, {"Soprano"})));
    text.TimerTimer(); // lays the texts out once
    ASSERT_TRUE(::Song().TextsAreInitialised);
    ASSERT_EQ(text.TabControl->count(), 2);
    EXPECT_EQ(text.TabControl->tabText(0), "Soprano");
    EXPECT_EQ(text.TabControl->tabText(1), "Channel 2");
    EXPECT_EQ(text.Layout.Line(1, 1), "Hel lo, ");
    EXPECT_EQ(text.Layout.Line(1, 2), "world. ");
    EXPECT_EQ(text.Layout.Line(2, 1), "Sec ond. ");
    text.TimerTimer();
    EXPECT_EQ(text.ImageText->height(), (text.Layout.LastLine + 1) * LyricsLineHeight);
    EXPECT_EQ(text.ImageText->width(), text.width() - 40);

    // Playing: the arrow goes to the text that comes next. The position is
    // set while paused; the tick sees the song playing.
    const int32_t second = NoteOfText(3); // the note after "lo,"
    ASSERT_GE(second, 0);
    SetSystemState(MidiPaused);
    MidiEventIndexOut = second;
    SetSystemState(MidiPlaying);
    text.TimerTimer();
    SetSystemState(MidiPaused);
    MidiPlayWaitBatchEnd();
    EXPECT_EQ(text.Arrow.LastTextShown, 3);
    EXPECT_EQ(text.Arrow.Y, 2 * LyricsLineHeight - 1);
    EXPECT_EQ(text.Arrow.X, 0);

    // The other tab shows its own lines; the arrow starts at its first line.
    text.TabControl->setCurrentIndex(1);
    EXPECT_EQ(text.SelectedTab, 1);
    EXPECT_EQ(text.Arrow.X, 4);
    EXPECT_EQ(text.Arrow.Y, LyricsLineHeight);
    SetSystemState(MidiUp);
}

TEST_F(LyricsWindowTest, TheLinesGlideTowardsTheTextThatComesNext) {
    std::vector<std::string> syllables;
    for (int i = 0; i < 60; ++i)
        syllables.push_back("Line" + std::to_string(i) + ".");
    TestApp app({});
    app.Tick();
    TFormText& text = *app.text;
    app.Load(Song("long.mid", Lyrics({syllables})));
    app.main->MenuItemTextClick(); // shown: the lines scroll in the window
    text.TimerTimer();
    text.TimerTimer();
    QScrollBar* bar = text.ScrollBox->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 0);
    // The text that comes next lies far below the window: 4 pixels a tick.
    SetSystemState(MidiPaused);
    MidiEventIndexOut = NoteOfText(40);
    SetSystemState(MidiPlaying);
    text.TimerTimer();
    SetSystemState(MidiPaused);
    MidiPlayWaitBatchEnd();
    EXPECT_EQ(bar->value(), 4);
    text.TimerTimer();
    EXPECT_EQ(bar->value(), 8); // paused: it goes on gliding
    SetSystemState(MidiUp);
    text.TimerTimer();
    EXPECT_EQ(bar->value(), 8); // stopped: it stays
}

TEST_F(LyricsWindowTest, HiddenAtEachLoadShownByTheKeyAndTheMenu) {
    TestApp app({});
    app.Tick();
    app.Load(Song("song.mid", Lyrics({{"la"}})));
    EXPECT_TRUE(app.text->isHidden());
    EXPECT_TRUE(app.main->KeyPress(Qt::Key_T));
    EXPECT_FALSE(app.text->isHidden());
    app.Load(Song("next.mid", Lyrics({{"li"}})));
    EXPECT_TRUE(app.text->isHidden());
    EXPECT_FALSE(::Song().TextsAreInitialised);
    app.main->MenuItemText->trigger();
    EXPECT_FALSE(app.text->isHidden());
    // The song's title is the lyrics window's caption too.
    app.Load(Song("titled.mid", Header(0, 1, 96) + Track(Meta(0, 0x03, "T\xEDtulo") + Meta(0, 0x05, "la") +
                                                         Ev(0, {0x90, 60, 90}) + Ev(96, {0x80, 60, 0}))));
    EXPECT_EQ(app.text->windowTitle(), "Título — Velmora");
    EXPECT_EQ(app.main->windowTitle(), "Título — Velmora");
}
