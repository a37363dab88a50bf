#include "XmlStateData.h"

#include "XmlTokenizer.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>

namespace UnitXml {

TXmlStateData::TXmlStateData() {
    XmlStateDefaults(*this);
    for (int i = 0; i <= XmlPartsMax; ++i)
        PartNames[i] = "Channel" + IntToStr(i);
}

void XmlStateDefaults(TXmlStateData& state) {
    for (int i = 0; i <= XmlPartsMax; ++i)
        state.PartChannel[i] = i % 16;
    for (int i = 0; i <= XmlInstrumentTracksMax; ++i) {
        state.InstrumentVolume[i] = 64;
        state.InstrumentPan[i] = i % 2 == 0 ? 0 : 127;
    }
}

bool BelongsToPass(const TXmlStateData& state) {
    return state.Ending.empty() || state.Ending.find(IntToStr(state.RepeatStart.Count)) != std::string::npos;
}

TXmlStateData XmlStateData;

TMeasureTable<TDirection> MeasureDirections;
TMeasureTable<bool> VoltaDiscontinueInMeasure;
TMeasureTable<bool> FermatInMeasureAll;
int64_t CodaNoteNumber = 0;
THitCount NoteHitCount;
THitCount TextHitCount;
THitCount MaxHitCount;
int32_t VerseCheckCount = 0;
int32_t NoteInfoGraceIndex = 1;
int32_t NoteInfoGraceIndexStart = 1;
int64_t XmlDelta = 0;
std::map<int64_t, TNoteInfo>* PNoteInfo = nullptr;

bool NoteHitCounts(int32_t i) {
    if (i < 0)
        return false;
    const size_t needed = size_t(i) + 1;
    if (needed <= NoteHitCount.size())
        return true;
    const size_t size = std::max<size_t>({needed, 2 * NoteHitCount.size(), 1024});
    const int64_t memory = MachineMemory();
    if (memory > 0 && int64_t(3 * sizeof(int32_t) * size) > memory / 2) {
        XmlError("The score " + FileName + " is too long for this computer's memory: its note tables would need " +
                 "more than half of the memory");
        return false;
    }
    for (THitCount* table : {&NoteHitCount, &TextHitCount, &MaxHitCount})
        table->resize(size, 0);
    return true;
}

} // namespace UnitXml
