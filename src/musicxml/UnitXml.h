// MusicXML converter: turns a partwise score into a Standard MIDI File image.
//
// The converter's layers, all in namespace UnitXml:
//   XmlStates.h     tag kinds (TXmlState) and the tag texts that produce them
//   XmlStateData.h  the shared working state (XmlStateData) and tables beside it
//   XmlTokenizer.h  reading the score symbol by symbol, seeking, XmlInit, XmlError
//   XmlNumbers.h    the converter's own text-to-number routines
//   XmlMidiWriter.h the SMF writer: bytes, values, header, track changes
// The converter's StringToInt differs from the song model's ::StringToInt;
// code inside namespace UnitXml finds its own first, while a using-directive
// at global scope makes an unqualified call ambiguous.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <string>

// Converts the score at fileName into a complete SMF image in midiData
// (header, tracks, Length; ReadIndex 0). Reports its own errors through the
// message window; those reports count in Errors.
void ReadXmlToMidiFile(const std::string& fileName, TMidiData& midiData);
// Converts a score held in memory, such as the score of a compressed file;
// reports name the song being loaded (FileName), as for a score file.
void ReadXmlBytesToMidiFile(const std::string& bytes, TMidiData& midiData);
// Whether MIDI channel channel (1..16) of the last converted score starts
// silent: every part on it asks for volume 0. Its notes are there; the
// loader sets the channel's mixer level to 0, so raising it makes them sound.
bool XmlChannelStartsSilent(int channel);
