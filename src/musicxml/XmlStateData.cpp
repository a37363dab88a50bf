/*
 * Holds the storage behind the converter's shared state, fills the record's defaults during static
 * initialization, and tests endings against the current pass.
 */
#include "XmlStateData.h"

#include "model/UnitMidiDefinitions.h"

namespace UnitXml {

TXmlStateData::TXmlStateData() {
    XmlStateDefaults(*this);
    // XmlStateDefaults leaves PartNames alone, so calling it again keeps names already read.
    for (int i = 0; i <= XmlPartsMax; ++i)
        PartNames[i] = "Channel" + IntToStr(i);
}

void XmlStateDefaults(TXmlStateData& state) {
    // Wraps to stay within 0..15: part 17 gets channel 1, as part 1 does.
    for (int i = 0; i <= XmlPartsMax; ++i)
        state.PartChannel[i] = i % 16;
    for (int i = 0; i <= XmlInstrumentTracksMax; ++i) {
        state.InstrumentVolume[i] = 64;
        state.InstrumentPan[i] = i % 2 == 0 ? 0 : 127;
    }
}

// A plain substring search: with Count 1, the text "12" matches too.
bool BelongsToPass(const TXmlStateData& state) {
    return state.Ending.empty() || state.Ending.find(IntToStr(state.RepeatStart.Count)) != std::string::npos;
}

TXmlStateData XmlStateData;

TDirection MeasureDirections[XmlMeasuresMax + 1];
bool VoltaDiscontinueInMeasure[XmlMeasuresMax + 1];
bool FermatInMeasureAll[XmlMeasuresMax + 1];
int64_t CodaNoteNumber = 0;
THitCount NoteHitCount;
THitCount TextHitCount;
THitCount MaxHitCount;
int32_t VerseCheckCount = 0;
int32_t NoteInfoGraceIndex = 1;
int32_t NoteInfoGraceIndexStart = 1;
int64_t XmlDelta = 0;
// Null until a grid is assigned; dereference only after that.
std::map<int64_t, TNoteInfo>* PNoteInfo = nullptr;

} // namespace UnitXml
