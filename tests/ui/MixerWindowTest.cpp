// The mixer window: what its faders are called, what their scales say, and
// its shape in every style and size.
#include "AppFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using MixerWindowTest = AppTest;

namespace {

// A title track, then three named channels, a strings program on channel 2.
Bytes NamedSong() {
    Bytes tracks = Track(Meta(0, 0x03, "Title"));
    const char* const names[] = {"Melody", "Violins and violas", "Bass"};
    for (int c = 0; c < 3; ++c)
        tracks = tracks + Track((c == 1 ? Ev(0, {0xC1, 48}) : Bytes{}) + Ev(0, {uint8_t(0x90 + c), 60, 100}) +
                                Meta(0, 0x03, names[c]) + Ev(96 * 2000, {uint8_t(0x80 + c), 60, 0}));
    return Header(1, 4, 96) + tracks;
}

QRect In(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

} // namespace

TEST_F(MixerWindowTest, EachFaderIsNamedAndTheScalesReadWhatTheLevelsDo) {
    TestApp app({});
    app.Load(Song("named.mid", NamedSong()));
    TFormMidiMixer& m = *app.mixer;
    m.TimerTimer(); // after a load: levels and names to the faders
    EXPECT_EQ(m.Names[1]->text(), "Melody");
    EXPECT_EQ(m.Names[2]->text().left(4), "Viol");
    EXPECT_TRUE(m.Names[2]->text().endsWith(QChar(0x2026))); // elided; the tip gives it whole
    EXPECT_EQ(m.TrackBars[2]->toolTip(), "Channel 2: Violins and violas\nString Ensemble 1\nLevel 100 %");
    EXPECT_EQ(m.TrackBars[5]->toolTip(), "Channel 5\nLevel 100 %");
    EXPECT_FALSE(m.TrackBars[5]->isEnabled());
    m.TrackBars[2]->setValue(32);
    EXPECT_TRUE(m.TrackBars[2]->toolTip().endsWith("Level 50 %"));
    m.TrackBarMain->setValue(127);
    EXPECT_EQ(m.TrackBarMain->toolTip(), "All channels: 198 %");

    // Both scales: 200 % at the top, 100 % in the middle, where 64 stands,
    // 0 % at the bottom; the main fader no longer reaches a neutral 0.
    EXPECT_EQ(m.TrackBarMain->minimum(), 1);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    for (const auto& [fader, top, middle, bottom] :
         {std::tuple{m.TrackBarMain, m.LabelMain200, m.LabelMain100, m.LabelMain0},
          std::tuple{m.TrackBars[16], m.LabelMixer200, m.LabelMixer100, m.LabelMixer0}}) {
        const QRect f = In(fader, &m);
        EXPECT_EQ(top->text(), "200%");
        EXPECT_EQ(middle->text(), "100%");
        EXPECT_EQ(bottom->text(), "0%");
        EXPECT_LE(std::abs(In(top, &m).top() - f.top()), top->height());
        EXPECT_LE(std::abs(In(middle, &m).center().y() - f.center().y()), 3);
        EXPECT_LE(std::abs(In(bottom, &m).bottom() - f.bottom()), bottom->height());
    }
    // A stored main level of 0 (none set) shows the neutral level.
    MidiDataMixer[0] = 0;
    MidiMixerMustResize = true;
    m.TimerTimer();
    EXPECT_EQ(m.TrackBarMain->value(), 64);
}

TEST_F(MixerWindowTest, ItKeepsItsShapeInEveryStyleAndSize) {
    TestApp app({});
    app.Load(Song("named.mid", NamedSong()));
    TFormMidiMixer& m = *app.mixer;
    m.TimerTimer();
    m.show();
    for (const QString& name : QStyleFactory::keys()) {
        std::unique_ptr<QStyle> style(QStyleFactory::create(name));
        m.setStyle(style.get());
        for (QWidget* w : m.findChildren<QWidget*>())
            w->setStyle(style.get());
        for (const QSize size : {m.minimumSizeHint(), QSize(1600, 1000)}) {
            m.resize(size);
            QApplication::processEvents();
            // The faders side by side in order, each under its number and
            // over its name, all within the window.
            int right = -1;
            for (int ch = 0; ch <= 16; ++ch) {
                const QSlider* fader = ch ? m.TrackBars[ch] : m.TrackBarMain;
                const QWidget* number = ch ? static_cast<QWidget*>(m.Edits[ch]) : m.EditMain;
                const QRect f = In(fader, &m);
                EXPECT_TRUE(m.rect().contains(f)) << name.toStdString() << " " << ch;
                EXPECT_GT(f.left(), right) << name.toStdString() << " " << ch;
                EXPECT_LE(In(number, &m).bottom(), f.top()) << name.toStdString() << " " << ch;
                EXPECT_GE(In(m.Names[ch], &m).top(), f.bottom()) << name.toStdString() << " " << ch;
                EXPECT_GE(f.height(), 100) << name.toStdString() << " " << ch;
                right = f.right();
            }
            EXPECT_LT(right, In(m.LabelMixer100, &m).left()) << name.toStdString();
        }
        m.setStyle(nullptr);
        for (QWidget* w : m.findChildren<QWidget*>())
            w->setStyle(nullptr);
    }
}
