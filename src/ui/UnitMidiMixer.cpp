/*
 * Shows a main fader and a fader for each channel, and trades their positions with the shared
 * array MidiDataMixer by polling, not by slider signals. A tick of the 200 ms timer goes one way
 * only: when MidiMixerMustResize is set the levels move the faders, otherwise the fader positions
 * overwrite the levels. Entry 0 of the array is the main level, the entries from 1 on are the
 * channels. LayOut derives the geometry from the window's size and MidiNumberOfChannels, and has
 * ColourFields recolour the number fields.
 */
#include "UnitMidiMixer.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

QSlider* Fader(QWidget* parent, int position) {
    // Vertical: the maximum is at the top, where the scale says "200%".
    auto* fader = new QSlider(Qt::Vertical, parent);
    // The range comes before the position because setValue clamps to the range in force; a level
    // outside 0 to 127 can never show on a fader.
    fader->setRange(0, 127);
    fader->setValue(position);
    fader->setTickPosition(QSlider::TicksBothSides);
    fader->setTickInterval(16);
    return fader;
}

QLineEdit* NumberField(QWidget* parent) {
    auto* edit = new QLineEdit("1", parent);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->hide();
    return edit;
}

// Black or white text on background, whichever reads better; the
// background is darkened or lightened until the pair has a contrast of at
// least 4.5:1.
void SetFieldColour(QLineEdit* edit, QColor background) {
    // The two ratios multiply to 21, so the larger is at least about 4.58. A grey with channels of
    // 0.5 has luminance 0.214: about 3.98 against white and 5.28 against black, so it gets black
    // text. A tie goes to white.
    const bool white = ContrastRatio(background, Qt::white) >= ContrastRatio(background, Qt::black);
    const QColor text = white ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 0; step < 40 && ContrastRatio(background, text) < 4.5; ++step)
        background = white ? background.darker(110) : background.lighter(110);
    // Only the Active and Inactive groups change; the Disabled group keeps the colours the field
    // already had.
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Active, QPalette::Base, background);
    pal.setColor(QPalette::Inactive, QPalette::Base, background);
    pal.setColor(QPalette::Active, QPalette::Text, text);
    pal.setColor(QPalette::Inactive, QPalette::Text, text);
    edit->setPalette(pal);
}

QFrame* Bevel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    // Behind its siblings the frame can span the area of the faders without covering them or
    // taking their mouse clicks.
    frame->lower();
    return frame;
}

} // namespace

TFormMidiMixer::TFormMidiMixer(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("Midi Mixer");
    resize(643, 404);
    BevelOuter = Bevel(this);
    BevelMain = Bevel(this);
    BevelMixer = Bevel(this);
    TrackBarMain = Fader(this, 0);
    EditMain = NumberField(this);
    // Channels count from 1 as in MidiDataMixer, so slot 0 of TrackBars and Edits stays null and
    // must not be dereferenced.
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        TrackBars[ch] = Fader(this, 64);
        Edits[ch] = NumberField(this);
    }
    LabelMixer200 = new QLabel("200%", this);
    LabelMixer100 = new QLabel("100%", this);
    LabelMixer0 = new QLabel("0%", this);
    LabelMain100 = new QLabel("100%", this);
    LabelMain0 = new QLabel("0%", this);
    Timer = new QTimer(this);
    Timer->setInterval(200);
    connect(Timer, &QTimer::timeout, this, &TFormMidiMixer::TimerTimer);
    Timer->start();
    // The window is still hidden, so Qt holds back the resize event until it is shown; this call
    // places the controls before that.
    LayOut();
}

void TFormMidiMixer::TimerTimer() {
    if (MidiMixerMustResize) {
        // Cleared first, so one request is served once. The levels win here: a fader moved since
        // the last tick loses its new position to the level loaded.
        MidiMixerMustResize = false;
        LayOut();
        TrackBarMain->setValue(MidiDataMixer[0]);
        for (int ch = 1; ch <= MidiChannels; ++ch)
            TrackBars[ch]->setValue(MidiDataMixer[ch]);
        // Writing back waits for the next tick, when the faders already stand at the new levels.
        return;
    }
    // The main level is never 0: its lowest position is the neutral level.
    const int main = TrackBarMain->value();
    MidiDataMixer[0] = main >= 1 && main <= 127 ? main : 64;
    // Disabled faders are written back too, so channels beyond MidiNumberOfChannels keep the level
    // they were given.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        MidiDataMixer[ch] = TrackBars[ch]->value();
}

void TFormMidiMixer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TFormMidiMixer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ColourFields();
}

void TFormMidiMixer::ColourFields() {
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    SetFieldColour(EditMain, highlight);
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        // The empty palette also removes colours left from a song with more channels: going from
        // 16 to 10 resets fields 11 to 16.
        if (ch <= MidiNumberOfChannels)
            SetFieldColour(Edits[ch], highlight);
        else
            Edits[ch]->setPalette(QPalette()); // inherits the theme: its look of a disabled field
    }
}

void TFormMidiMixer::LayOut() {
    const int W = width(), H = height();
    const int editHeight = Edits[1]->sizeHint().height();
    const int faderWidth = TrackBars[1]->sizeHint().width();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        // Integer division makes the columns step evenly. At the initial 643 by 404, W / 21 is 30,
        // so channel 1 starts at x = 90 and channel 16 at x = 540, and each fader is 20 * 17 = 340
        // high.
        TrackBars[ch]->setGeometry((W / 21) * (ch + 2), editHeight * 2 + 5, faderWidth, (H / 20) * 17);
        Edits[ch]->setGeometry(TrackBars[ch]->x(), editHeight, TrackBars[1]->width(), editHeight);
        Edits[ch]->setText(QString::number(ch));
        Edits[ch]->show();
        const bool used = ch <= MidiNumberOfChannels;
        Edits[ch]->setEnabled(used);
        TrackBars[ch]->setEnabled(used);
        TrackBars[ch]->show();
    }
    TrackBarMain->setGeometry(W / 40, editHeight * 2 + 5, W / 25, (H / 20) * 17);
    TrackBarMain->show();
    EditMain->setGeometry(TrackBarMain->x(), editHeight, W / 15, editHeight);
    EditMain->setText("Main");
    EditMain->show();
    ColourFields();

    BevelOuter->setGeometry(2, 5, W - 5, H - 5);
    // The split lies at 12 % of the width: at 643 that is 77, so the main frame spans 10 to 77 and
    // the channel frame starts at 82.
    BevelMain->setGeometry(10, 10, W * 12 / 100 - 10, H - 15);
    BevelMixer->setGeometry(W * 12 / 100 + 5, 10, W - W * 12 / 100 - 15, H - 15);

    const QSlider* first = TrackBars[1];
    const int labelHeight = LabelMixer0->sizeHint().height();
    // Read back from the last fader, so its geometry must be set before the scale is placed.
    const int scaleLeft = TrackBars[16]->x() + TrackBars[16]->width() + 5;
    LabelMixer200->move(scaleLeft, first->y());
    LabelMixer100->move(scaleLeft, first->y() + first->height() / 2 - labelHeight / 2);
    LabelMixer0->move(scaleLeft, first->y() + first->height() - labelHeight);
    const int mainLeft = TrackBarMain->x() + TrackBarMain->width() + 5;
    LabelMain100->move(mainLeft, first->y());
    LabelMain0->move(mainLeft, first->y() + first->height() - labelHeight);
}

namespace {

// Relative luminance of one colour.
double Luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter, and the
    // 0.05 keeps the divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
