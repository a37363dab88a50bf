#include "UnitMidiMixer.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

namespace {

QSlider* Fader(QWidget* parent, int position) {
    // Vertical: the maximum is at the top, where the scale says "200%".
    auto* fader = new QSlider(Qt::Vertical, parent);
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

void SetFieldColour(QLineEdit* edit, const QColor& colour) {
    edit->setStyleSheet(QString("QLineEdit { background: %1; color: white; }").arg(colour.name()));
}

QFrame* Bevel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->lower();
    return frame;
}

// Colours of the channel number fields: a channel the song shows, and one
// beyond it.
const QColor UsedColour(0, 207, 0);    // 52992
const QColor UnusedColour(32, 32, 32); // 2105376

} // namespace

TFormMidiMixer::TFormMidiMixer(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("Midi Mixer");
    resize(643, 404);
    BevelOuter = Bevel(this);
    BevelMain = Bevel(this);
    BevelMixer = Bevel(this);
    TrackBarMain = Fader(this, 0);
    EditMain = NumberField(this);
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
    LayOut();
}

void TFormMidiMixer::TimerTimer() {
    if (MidiMixerMustResize) {
        MidiMixerMustResize = false;
        LayOut();
        TrackBarMain->setValue(MidiDataMixer[0]);
        for (int ch = 1; ch <= MidiChannels; ++ch)
            TrackBars[ch]->setValue(MidiDataMixer[ch]);
        return;
    }
    // The main level is never 0: its lowest position is the neutral level.
    const int main = TrackBarMain->value();
    MidiDataMixer[0] = main >= 1 && main <= 127 ? main : 64;
    for (int ch = 1; ch <= MidiChannels; ++ch)
        MidiDataMixer[ch] = TrackBars[ch]->value();
}

void TFormMidiMixer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TFormMidiMixer::LayOut() {
    const int W = width(), H = height();
    const int editHeight = Edits[1]->sizeHint().height();
    const int faderWidth = TrackBars[1]->sizeHint().width();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        TrackBars[ch]->setGeometry((W / 21) * (ch + 2), editHeight * 2 + 5, faderWidth, (H / 20) * 17);
        Edits[ch]->setGeometry(TrackBars[ch]->x(), editHeight, TrackBars[1]->width(), editHeight);
        Edits[ch]->setText(QString::number(ch));
        Edits[ch]->show();
        const bool used = ch <= MidiNumberOfChannels;
        SetFieldColour(Edits[ch], used ? UsedColour : UnusedColour);
        Edits[ch]->setEnabled(used);
        TrackBars[ch]->setEnabled(used);
        TrackBars[ch]->show();
    }
    TrackBarMain->setGeometry(W / 40, editHeight * 2 + 5, W / 25, (H / 20) * 17);
    TrackBarMain->show();
    EditMain->setGeometry(TrackBarMain->x(), editHeight, W / 15, editHeight);
    EditMain->setText("Main");
    SetFieldColour(EditMain, UsedColour);
    EditMain->show();

    BevelOuter->setGeometry(2, 5, W - 5, H - 5);
    BevelMain->setGeometry(10, 10, W * 12 / 100 - 10, H - 15);
    BevelMixer->setGeometry(W * 12 / 100 + 5, 10, W - W * 12 / 100 - 15, H - 15);

    const QSlider* first = TrackBars[1];
    const int labelHeight = LabelMixer0->sizeHint().height();
    const int scaleLeft = TrackBars[16]->x() + TrackBars[16]->width() + 5;
    LabelMixer200->move(scaleLeft, first->y());
    LabelMixer100->move(scaleLeft, first->y() + first->height() / 2 - labelHeight / 2);
    LabelMixer0->move(scaleLeft, first->y() + first->height() - labelHeight);
    const int mainLeft = TrackBarMain->x() + TrackBarMain->width() + 5;
    LabelMain100->move(mainLeft, first->y());
    LabelMain0->move(mainLeft, first->y() + first->height() - labelHeight);
}
