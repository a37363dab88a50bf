#include "UnitXml.h"

#include "model/MidiWindow.h"

// The score walker is not there yet: every score is reported as one that
// could not be converted, and the image stays empty.
void ReadXmlToMidiFile(const std::string& fileName, TMidiData& midiData) {
    midiData.Length = 0;
    midiData.ReadIndex = 0;
    ErrorMessage(LinguaTextError, "The score \"" + ExtractFileName(fileName) +
                                      "\" could not be converted: this version cannot convert MusicXML scores yet");
    SetSystemState(MidiNoFile);
}
