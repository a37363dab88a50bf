// A channel strip's instrument box: "Original (NAME)", the fixed five, then
// the 128 General MIDI instruments under their sixteen families. Each item
// carries its strip entry (control/Names.h); the families' headings are not
// choosable.
#pragma once

class QComboBox;

void FillInstrumentBox(QComboBox* box);
// Shows strip entry entry (Original for one the box does not have).
void ShowStripEntry(QComboBox* box, int entry);
// The strip entry chosen in box.
int ChosenStripEntry(const QComboBox* box);
// Entry 0 names the instrument channel ch's song plays now.
void ShowOriginalInstrument(QComboBox* box, int ch);
