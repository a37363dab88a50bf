// The mixer window: a main level and sixteen channel levels that scale the
// velocity of every note.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <QWidget>

class QColor;
class QFrame;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

class TFormMidiMixer : public QWidget {
    Q_OBJECT
public:
    explicit TFormMidiMixer(QWidget* parent = nullptr);

    // Every 200 ms: levels of a new song reach the faders, fader moves reach
    // the levels.
    void TimerTimer();
    // Lays the window out for MidiNumberOfChannels channels.
    void LayOut();

    QSlider* TrackBarMain = nullptr;
    QSlider* TrackBars[MidiChannels + 1] = {};
    QLineEdit* EditMain = nullptr;
    QLineEdit* Edits[MidiChannels + 1] = {};
    QFrame* BevelOuter = nullptr;
    QFrame* BevelMain = nullptr;
    QFrame* BevelMixer = nullptr;
    QLabel* LabelMixer200 = nullptr;
    QLabel* LabelMixer100 = nullptr;
    QLabel* LabelMixer0 = nullptr;
    QLabel* LabelMain100 = nullptr;
    QLabel* LabelMain0 = nullptr;
    QTimer* Timer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The number fields in the palette's colours: a channel the song uses
    // on the highlight colour, made readable; one beyond it disabled.
    void ColourFields();
};

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 (equal) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
