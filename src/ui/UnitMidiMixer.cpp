#include "UnitMidiMixer.h"

#include "QtSupport.h"
#include "control/Names.h"
#include "control/StripControl.h"
#include "model/ChannelStrip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The main level's lowest position is 1: a level of 0 stands for "not set"
// (the neutral level) in the options file and would lie at the bottom.
constexpr int MainLowest = 1;
// Channel names under the faders are cut at this many characters.
constexpr int NameCharacters = 14;

// A fader's name, written upwards under it, as narrow as a line of text.
class TFaderName : public QLabel {
public:
    explicit TFaderName(QWidget* parent) : QLabel(parent) {}
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.height(), fm.averageCharWidth() * NameCharacters};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.translate(0, height());
        painter.rotate(-90);
        painter.drawText(QRect(0, 0, height(), width()), Qt::AlignRight | Qt::AlignVCenter, text());
    }
};

QSlider* Fader(QWidget* parent, int lowest, int position) {
    // Vertical: the maximum is at the top, where the scale says "200%".
    auto* fader = new QSlider(Qt::Vertical, parent);
    fader->setRange(lowest, 127);
    fader->setValue(position);
    fader->setTickPosition(QSlider::TicksBothSides);
    fader->setTickInterval(16);
    fader->setPageStep(8);
    fader->setMinimumHeight(120);
    return fader;
}

QLineEdit* NumberField(QWidget* parent, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFocusPolicy(Qt::NoFocus);
    const QFontMetrics fm(edit->font());
    edit->setFixedWidth(fm.horizontalAdvance(text.size() > 2 ? text : QString("16")) + fm.averageCharWidth() * 2);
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
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// A scale beside a fader: its labels at the top, the middle and the bottom
// of the fader's height.
QWidget* Scale(QWidget* parent, QLabel*& top, QLabel*& middle, QLabel*& bottom) {
    auto* scale = new QWidget(parent);
    auto* column = new QVBoxLayout(scale);
    column->setContentsMargins(0, 0, 0, 0);
    top = new QLabel("200%", scale);
    middle = new QLabel("100%", scale);
    bottom = new QLabel("0%", scale);
    column->addWidget(top);
    column->addStretch(1);
    column->addWidget(middle);
    column->addStretch(1);
    column->addWidget(bottom);
    return scale;
}

} // namespace

int LevelPercent(int level) { return (level * 100 + 32) / 64; }

TFormMidiMixer::TFormMidiMixer(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("Mixer");
    resize(643, 404);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    BevelOuter = Bevel(this);
    outer->addWidget(BevelOuter);
    auto* body = new QVBoxLayout(BevelOuter);
    auto* caption =
        new QLabel("Each level scales the loudness of its notes; 100 % plays them as the song has them.", BevelOuter);
    caption->setWordWrap(true);
    body->addWidget(caption);
    auto* row = new QHBoxLayout;
    body->addLayout(row, 1);

    // The main level: all channels at once.
    BevelMain = Bevel(BevelOuter);
    auto* main = new QGridLayout(BevelMain);
    EditMain = NumberField(BevelMain, "Main");
    TrackBarMain = Fader(BevelMain, MainLowest, 64);
    TrackBarMain->setAccessibleName("Main level");
    Names[0] = new TFaderName(BevelMain);
    Names[0]->setText("All channels");
    main->addWidget(EditMain, 0, 0, Qt::AlignHCenter);
    main->addWidget(TrackBarMain, 1, 0, Qt::AlignHCenter);
    main->addWidget(Names[0], 2, 0, Qt::AlignHCenter);
    main->addWidget(Scale(BevelMain, LabelMain200, LabelMain100, LabelMain0), 1, 1);
    main->setRowStretch(1, 1);
    row->addWidget(BevelMain);

    // The channels, each its number, its fader and its name.
    BevelMixer = Bevel(BevelOuter);
    auto* channels = new QGridLayout(BevelMixer);
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        Edits[ch] = NumberField(BevelMixer, QString::number(ch));
        TrackBars[ch] = Fader(BevelMixer, 0, 64);
        TrackBars[ch]->setAccessibleName(QString("Level of channel %1").arg(ch));
        Names[ch] = new TFaderName(BevelMixer);
        channels->addWidget(Edits[ch], 0, ch - 1, Qt::AlignHCenter);
        channels->addWidget(TrackBars[ch], 1, ch - 1, Qt::AlignHCenter);
        channels->addWidget(Names[ch], 2, ch - 1, Qt::AlignHCenter);
        connect(TrackBars[ch], &QSlider::valueChanged, this, [this, ch](int value) {
            MixerLevelMoved(ch, value); // heard at once, not at the next tick
            ShowName(ch);
        });
    }
    connect(TrackBarMain, &QSlider::valueChanged, this, [this](int value) {
        MixerLevelMoved(0, value);
        ShowName(0);
    });
    channels->addWidget(Scale(BevelMixer, LabelMixer200, LabelMixer100, LabelMixer0), 1, MidiChannels);
    channels->setRowStretch(1, 1);
    row->addWidget(BevelMixer, 1);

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
        // A main level outside its scale (0: none set) is the neutral one.
        const int main = MidiDataMixer[0];
        TrackBarMain->setValue(main >= MainLowest && main <= 127 ? main : 64);
        for (int ch = 1; ch <= MidiChannels; ++ch)
            TrackBars[ch]->setValue(MidiDataMixer[ch]);
        return;
    }
    // The faders set the levels as they move (MixerLevelMoved).
    for (int ch = 1; ch <= MidiChannels; ++ch)
        ShowName(ch); // the song's names and instruments, as they change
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

void TFormMidiMixer::ShowName(int ch) {
    if (ch <= 0) {
        TrackBarMain->setToolTip(QString("All channels: %1 %").arg(LevelPercent(TrackBarMain->value())));
        return;
    }
    if (ch > MidiChannels)
        return;
    const TChannelStrip& strip = ChannelStrips[ch];
    // The strip's caption without its channel number, which the field above
    // gives ("2. Violins" is "Violins"); nothing for a channel without a name.
    QString shown = Q(strip.Caption);
    if (shown == QString("Channel %1").arg(ch))
        shown.clear();
    if (const QString number = QString("%1. ").arg(ch); shown.startsWith(number))
        shown.remove(0, number.size());
    const QFontMetrics fm(Names[ch]->font());
    const QString elided = fm.elidedText(shown, Qt::ElideRight, fm.averageCharWidth() * NameCharacters);
    if (Names[ch]->text() != elided)
        Names[ch]->setText(elided);
    QString tip = QString("Channel %1").arg(ch);
    if (!shown.isEmpty())
        tip += ": " + shown;
    if (ch <= MidiNumberOfChannels)
        tip += "\n" + Q(InstrumentInForce(ch));
    tip += QString("\nLevel %1 %").arg(LevelPercent(TrackBars[ch]->value()));
    if (TrackBars[ch]->toolTip() != tip) {
        for (QWidget* w :
             {static_cast<QWidget*>(TrackBars[ch]), static_cast<QWidget*>(Names[ch]), static_cast<QWidget*>(Edits[ch])})
            w->setToolTip(tip);
        TrackBars[ch]->setAccessibleDescription(tip);
    }
}

void TFormMidiMixer::LayOut() {
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        const bool used = ch <= MidiNumberOfChannels;
        Edits[ch]->setEnabled(used);
        TrackBars[ch]->setEnabled(used);
        Names[ch]->setEnabled(used);
        ShowName(ch);
    }
    ShowName(0);
    ColourFields();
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
