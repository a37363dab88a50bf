// The lyrics window, the mixer and the message window in light and dark
// themes: the theme's colours, and text that can be read on them. With
// VELMORA_THEME_SHOTS set to a folder, each window is also written there as
// a PNG, to look at.
#include "AppFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>

#include <cstdlib>

using ThemeTest = AppTest;

namespace {

// Colours set without a group go to the active, inactive and disabled groups alike, so one call
// per role covers them all.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // Must follow the calls above, which would otherwise overwrite the grey of the disabled group
    // with white.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    return p;
}

// Takes the palette of the style in force at the call, so the style has to be set first; only the
// highlight differs from the light theme.
QPalette GreenHighlight() {
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Highlight, QColor(0, 207, 0));
    return p;
}

// The largest contrast of any pixel of image against colour.
double BestContrast(const QImage& image, const QColor& colour) {
    // 1 is the ratio of a colour with itself, the lowest there is, so an empty image fails every
    // threshold used here.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, ContrastRatio(image.pixelColor(x, y), colour));
    return best;
}

void Shot(QWidget* w, const std::string& name) {
    if (const char* folder = std::getenv("VELMORA_THEME_SHOTS"))
        w->grab().save(QString(folder) + "/" + QString::fromStdString(name) + ".png");
}

// Format 1 with three tracks at 96 ticks a quarter: a tempo of 500000 microseconds (120 a minute),
// seven lyric syllables each on a quarter note of channel 1 (672 ticks), and one note on channel 3
// lasting 960 ticks, past the last syllable.
Bytes LyricSong() {
    Bytes events;
    for (const char* syllable : {"Twin", "kle, ", "twin", "kle, ", "lit", "tle ", "star"})
        events = events + Meta(0, 0x05, syllable) + Ev(0, {0x90, 60, 90}) + Ev(96, {0x80, 60, 0});
    return Header(1, 3, 96) + Track(Meta(0, 0x51, "\x07\xA1\x20")) + Track(events) +
           Track(Ev(0, {0x92, 40, 80}) + Ev(960, {0x82, 40, 0}));
}

} // namespace

TEST_F(ThemeTest, TheWindowsUseThePaletteAndStayReadable) {
    QApplication::setStyle("Fusion");
    // The palette belongs to the whole application, so it is kept here, before the loop replaces
    // it, and put back at the end for the tests that follow.
    const QPalette before = QApplication::palette();
    const struct {
        const char* name;
        QPalette palette;
    } themes[] = {
        {"light", QApplication::style()->standardPalette()}, {"dark", DarkPalette()}, {"green", GreenHighlight()}};
    // Goes only into the picture names, as in "dark-1x-mixer.png", so that runs at different
    // scales don't overwrite each other.
    const std::string scale = std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "1";
    for (const auto& theme : themes) {
        // Set before the windows are built, so that they are created under this theme.
        QApplication::setPalette(theme.palette);
        TestApp app({});
        app.Tick();
        app.Load(Song("twinkle.mid", LyricSong()));
        const std::string shot = std::string(theme.name) + "-" + scale + "x-";

        // Lyrics: the lines on the palette's text background, in its text colour.
        TFormText& text = *app.text;
        text.show();
        text.TimerTimer();
        text.TimerTimer();
        ASSERT_TRUE(::Song().TextsAreInitialised) << theme.name;
        const QColor base = theme.palette.color(QPalette::Base);
        const QImage lines = text.ImageText->grab().toImage();
        // A pixel near the bottom right corner, where no text is expected, stands for the
        // background.
        EXPECT_EQ(lines.pixelColor(lines.width() - 3, lines.height() - 3).rgb(), base.rgb()) << theme.name;
        // Smoothed glyph edges blend into the background, so the best pixel of the top three lines
        // is what counts; 4.5 is the WCAG minimum for normal text.
        EXPECT_GE(BestContrast(lines.copy(0, 0, lines.width(), LyricsLineHeight * 3), base), 4.5) << theme.name;
        const QPalette tabs = text.TabControl->palette();
        EXPECT_GE(ContrastRatio(tabs.color(QPalette::WindowText), tabs.color(QPalette::Window)), 4.5) << theme.name;
        Shot(&text, shot + "lyrics");

        // Mixer: every used channel's number readable on its highlight.
        TFormMidiMixer& mixer = *app.mixer;
        mixer.show();
        mixer.TimerTimer();
        // Notes on channels 1 and 3 give three rows, so the silent channel 2 is checked as well.
        for (int ch = 1; ch <= MidiNumberOfChannels; ++ch) {
            const QPalette field = mixer.Edits[ch]->palette();
            EXPECT_GE(ContrastRatio(field.color(QPalette::Text), field.color(QPalette::Base)), 4.5)
                << theme.name << " channel " << ch;
            // Without this, a field left in the theme's plain colours would pass the contrast
            // check too.
            EXPECT_NE(field.color(QPalette::Base), theme.palette.color(QPalette::Base)) << "highlighted";
        }
        Shot(&mixer, shot + "mixer");

        // The main window: the transport's icons stand out from the buttons.
        TFormMidiGui& main = *app.main;
        main.show();
        for (QToolButton* button : {main.BitBtnPlay, main.BitBtnStop}) {
            const QImage icon = button->icon().pixmap(button->iconSize(), QIcon::Normal).toImage();
            // BestContrast won't do here: it ignores alpha, and an invisible pixel's stored colour
            // could win. Only pixels more than half opaque count.
            double best = 1;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (icon.pixelColor(x, y).alpha() > 128)
                        best =
                            std::max(best, ContrastRatio(icon.pixelColor(x, y), theme.palette.color(QPalette::Button)));
            // 3.0 is the WCAG minimum for graphics, lower than that for text.
            EXPECT_GE(best, 3.0) << theme.name << " " << button->accessibleName().toStdString();
        }
        Shot(&main, shot + "main");

        // Three bytes that are no MIDI file make the load fail and bring up the message. This
        // comes last because a failed load leaves no song for the other windows.
        app.Load(Song("bad.mid", {0x17, 0x99, 'x'}));
        app.message->DetailsButton->click();
        Shot(app.message, shot + "message");
    }
    QApplication::setPalette(before);
}
