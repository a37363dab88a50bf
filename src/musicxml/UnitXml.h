// MusicXML converter: turns a partwise score into a Standard MIDI File image.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <string>

// Converts the score at fileName into a complete SMF image in midiData
// (header, tracks, Length; ReadIndex 0). Reports its own errors through the
// message window; those reports count in Errors.
void ReadXmlToMidiFile(const std::string& fileName, TMidiData& midiData);
