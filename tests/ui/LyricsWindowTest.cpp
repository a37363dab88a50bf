// The lyrics window with the program's other windows: its tabs, lines,
// arrow and scrolling, hidden at each load, shown by T and the menu item.
#include "AppFixture.h"
#include "playback/UnitMidiPlay.h"
#include "support/PlayerAt.h"

#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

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

TEST_F(LyricsWindowTest, TabsLinesAndTheSungSyllableMarked) {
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
    EXPECT_EQ(text.ImageText->height(), (text.Layout.LastLine + 1) * text.Layout.LineHeight);
    EXPECT_EQ(text.ImageText->width(),
              text.ScrollBox->width() - text.ScrollBox->verticalScrollBar()->sizeHint().width());

    // Paused after "lo," was sung: it is marked, in the highlight colour.
    SetSystemState(MidiPaused);
    PublishPlayerAt(NoteOfText(3) + 1); // the note that carries "lo,"
    text.TimerTimer();
    EXPECT_EQ(text.Arrow.LastTextShown, 2);
    EXPECT_EQ(text.Arrow.Y, text.Layout.LineHeight);
    const int left = 12 + text.Arrow.X;
    EXPECT_EQ(text.Arrow.X, text.Layout.ShownWidth[1] + QFontMetrics(text.ImageText->font()).horizontalAdvance(" "));
    const QImage shot = text.ImageText->grab().toImage();
    const QColor highlight = text.ImageText->palette().color(QPalette::Highlight);
    EXPECT_EQ(shot.pixelColor(left - 1, text.Arrow.Y + text.Layout.LineHeight / 2).rgb() & 0xFFFFFF,
              highlight.rgb() & 0xFFFFFF);
    EXPECT_NE(shot.pixelColor(left - 6, text.Arrow.Y + text.Layout.LineHeight / 2).rgb() & 0xFFFFFF,
              highlight.rgb() & 0xFFFFFF); // "Hel" is not marked

    // The other tab marks its own track's syllable at that moment.
    text.TabControl->setCurrentIndex(1);
    EXPECT_EQ(text.SelectedTab, 1);
    text.TimerTimer();
    EXPECT_EQ(::Song().MidiTexts[text.Arrow.LastTextShown], "ond.");
    SetSystemState(MidiUp);
}

TEST_F(LyricsWindowTest, AfterHomeOrStopTheMarkAndTheLinesGoBackAtOnce) {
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
    // Far on while paused: the mark and the lines go there.
    SetSystemState(MidiPaused);
    PublishPlayerAt(NoteOfText(41) + 1);
    text.TimerTimer();
    EXPECT_EQ(::Song().MidiTexts[text.Arrow.LastTextShown], "Line39.");
    const int far = bar->value();
    EXPECT_GT(far, 600);
    text.TimerTimer();
    EXPECT_GE(bar->value(), far); // then it glides, never back
    // Home, paused: the first syllable; the lines are back at the top.
    app.main->SeekTo(0);
    text.TimerTimer();
    EXPECT_EQ(text.Arrow.LastTextShown, 0);
    EXPECT_EQ(bar->value(), 0);
    // Stop after playing on: the same.
    SetSystemState(MidiPaused);
    PublishPlayerAt(NoteOfText(41));
    text.TimerTimer();
    EXPECT_GT(bar->value(), 600);
    app.main->BitBtnStopClick();
    text.TimerTimer();
    EXPECT_EQ(text.Arrow.LastTextShown, 0);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(LyricsWindowTest, CtrlPlusAndMinusChangeTheFontItIsRememberedAndTheLinesRewrap) {
    TestApp app({});
    app.Tick();
    TFormText& text = *app.text;
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i)
        words.push_back(i % 2 ? "hol-" : "de");
    app.Load(Song("words.mid", Lyrics({words})));
    app.main->MenuItemTextClick();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&text));
    text.TimerTimer();
    EXPECT_EQ(text.FontSize(), TFormText::DefaultFontSize);
    const int lines = text.Layout.LastLine;
    const int height = text.Layout.LineHeight;
    QTest::keyClick(&text, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_Plus, Qt::ControlModifier);
    text.TimerTimer();
    EXPECT_EQ(text.FontSize(), TFormText::DefaultFontSize + 2);
    EXPECT_GT(text.Layout.LineHeight, height);
    EXPECT_GE(text.Layout.LastLine, lines);
    // Narrower: more lines, no word broken where the line has room.
    text.resize(text.width() / 3, text.height());
    text.TimerTimer();
    EXPECT_GT(text.Layout.LastLine, lines);
    for (int i = 1; i < text.Layout.LastLine; ++i)
        EXPECT_FALSE(QString::fromStdString(text.Layout.Line(0, i)).trimmed().startsWith("hol")) << i;
    QTest::keyClick(&text, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(text.FontSize(), TFormText::DefaultFontSize + 1);
    // The next start keeps the size; Ctrl+0 puts the default back.
    TFormText again;
    EXPECT_EQ(again.FontSize(), TFormText::DefaultFontSize + 1);
    QTest::keyClick(&text, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(text.FontSize(), TFormText::DefaultFontSize);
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
    EXPECT_EQ(app.text->windowTitle(), "Lyrics — Título");
    EXPECT_EQ(app.main->windowTitle(), "Título — Velmora");
}
