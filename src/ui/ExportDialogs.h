// The File menu's exports: a save dialog for the target, then the export
// (control/Export.h, playback/AudioExport.h); an audio render runs beside
// the window with a progress dialog whose Cancel leaves no file behind.
#pragma once

#include "model/UnitMidiDefinitions.h"

class QWidget;

// File > Export MIDI…: the loaded song's MIDI image into a file the user
// chooses.
void ExportMidiInteractively(QWidget* parent, const TMidiData& image);
// File > Export Audio…: the loaded song rendered with the bank in use into a
// WAV, FLAC or OGG file the user chooses.
void ExportAudioInteractively(QWidget* parent);
