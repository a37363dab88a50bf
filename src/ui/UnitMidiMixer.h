// The mixer window: a main level and sixteen channel levels that scale the
// loudness of each channel (its volume, playback/EventRules.h). Each fader carries its channel's
// number and name, its instrument and level in its tip; the scales read
// 0 % to 200 % with 100 % (the song as it is) in the middle. Built from
// layouts, so it keeps its shape in any style and at any scale.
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

    // Every 200 ms: levels of a new song reach the faders; the names follow
    // the song. A fader sets its level as it moves.
    void TimerTimer();
    // Shows the faders for MidiNumberOfChannels channels, with their names.
    void LayOut();

    QSlider* TrackBarMain = nullptr;
    QSlider* TrackBars[MidiChannels + 1] = {};
    QLineEdit* EditMain = nullptr;
    QLineEdit* Edits[MidiChannels + 1] = {};
    QLabel* Names[MidiChannels + 1] = {}; // each fader's channel name, under it
    QFrame* BevelOuter = nullptr;
    QFrame* BevelMain = nullptr;
    QFrame* BevelMixer = nullptr;
    QLabel* LabelMixer200 = nullptr;
    QLabel* LabelMixer100 = nullptr;
    QLabel* LabelMixer0 = nullptr;
    QLabel* LabelMain200 = nullptr;
    QLabel* LabelMain100 = nullptr;
    QLabel* LabelMain0 = nullptr;
    QTimer* Timer = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The number fields in the palette's colours: a channel the song uses
    // on the highlight colour, made readable; one beyond it disabled.
    void ColourFields();
    // Fader ch's name and tip (0: the main fader).
    void ShowName(int ch);
};

// A level's meaning in per cent: 64 is 100 %.
int LevelPercent(int level);

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 (equal) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
