#include "XmlRepeats.h"

#include "XmlNumbers.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <cstdio>

namespace UnitXml {

namespace {

TXmlStateData& S() { return XmlStateData; }

// The jump directions of the measure being read; none outside the tables.
TDirection Directions() {
    const int32_t m = S().MeasureNumber;
    return m >= 0 && m <= XmlMeasuresMax ? MeasureDirections[m] : TDirection(0);
}
bool Has(TDirectionElement e) { return DirectionHas(Directions(), e); }

// A mark of the reading position now, resuming in the given state.
TRepeatInfo MarkHere(TXmlState resume, int32_t count) {
    return TRepeatInfo{GetFilePos(DataIn), XmlLineNumber, resume, count, S().MeasureNumber, S().NoteIndex, 0};
}

// A jump to the segno: reported when the part has none.
bool SegnoKnown() {
    if (S().Segno.FilePosition >= 1)
        return true;
    XmlError("No Segno to go to");
    return false;
}

// Seeks the score to a mark and restores the state the mark names.
void SeekTo(const TRepeatInfo& mark) {
    SetFilePosition(DataIn, mark.FilePosition, SEEK_SET);
    XmlLineNumber = mark.LineNumber;
}

// Seeks to a mark and resumes there as the measure it was recorded in.
void JumpToMark(const TRepeatInfo& mark, int32_t noteIndex) {
    SeekTo(mark);
    S().MeasureNumber = int32_t(mark.MarkMeasure);
    XmlState = mark.State;
    S().NoteIndex = noteIndex;
}

// Back to the part's first measure (da capo).
void JumpToPartStart() {
    TXmlStateData& s = S();
    SetFilePosition(DataIn, s.PartStartPosition, SEEK_SET);
    XmlLineNumber = s.PartStartLine;
    s.MeasureNumber = 1;
    XmlState = XmlStateRepeatPartBegin;
    s.NoteIndex = 0;
}

// Back to RepeatStart for the repeat's next pass.
void RepeatAgain() {
    TXmlStateData& s = S();
    SeekTo(s.RepeatStart);
    XmlState = s.RepeatStart.State;
    s.NoteIndex = s.RepeatStart.MarkNoteIndex;
    ++s.RepeatStart.Count;
    s.PreviousEnding.clear();
    s.Ending.clear();
    s.Tempo = s.TempoBase;
    s.RitardandoTicks = 0;
}

bool Contains(const std::string& text, int64_t n) { return text.find(IntToStr(n)) != std::string::npos; }

// Reads on without acting until the measure before the coda measure has
// ended; the coda measure's content is then read as a measure's.
void SkipToCoda() {
    TXmlStateData& s = S();
    int64_t m = s.MeasureNumber;
    for (;;) {
        const TSymbol symbol = NextSymbol();
        if (symbol.State == XmlStateEnd)
            break;
        if (symbol.State == XmlStateMeasureBegin) {
            m = StringToInt(symbol.Number);
            s.PreviousEnding = s.Ending;
        }
        if (symbol.State == XmlStateMeasureEnd && s.CodaMeasure.MarkMeasure - 1 == m)
            break;
        if (DataInCount < 1)
            break;
    }
    s.NoteIndex = int32_t(std::clamp<int64_t>(CodaNoteNumber, 0, XmlHitCountMax));
    s.MeasureNumber = int32_t(std::clamp<int64_t>(m + 1, INT32_MIN, INT32_MAX));
    XmlState = XmlStateMeasureBegin;
}

} // namespace

void PushRepeat(const TRepeatInfo& info) {
    TXmlStateData& s = S();
    if (s.RepeatCount < 0 || s.RepeatCount > XmlRepeatStackMax) {
        XmlError("Too many repeats are open at once in " + FileName);
        return;
    }
    s.RepeatStack[s.RepeatCount] = info;
    ++s.RepeatCount;
}

TRepeatInfo PopRepeat() {
    TXmlStateData& s = S();
    if (s.RepeatCount > 0 && s.RepeatCount <= XmlRepeatStackMax + 1) {
        --s.RepeatCount;
        s.RepeatLow = std::min(s.RepeatLow, s.RepeatCount);
        return s.RepeatStack[s.RepeatCount];
    }
    s.RepeatCount = 0;
    return s.RepeatStart;
}

void XmlRepeatsAtPartStart() {
    TXmlStateData& s = S();
    s.RepeatStart = MarkHere(XmlStateRepeatPartBegin, 1);
    XmlRepeatsAtVersePass();
}

void XmlRepeatsAtVersePass() {
    TXmlStateData& s = S();
    s.RepeatCount = 1;
    PushRepeat(s.RepeatStart);
    s.RepeatLow = s.RepeatCount;
    s.RepeatStart.Count = 1;
    s.FineReturn.Count = 0;
    s.Segno.Count = 0;
    s.Coda.Count = 0;
    s.Segno.FilePosition = 0;
    s.Coda.FilePosition = 0;
}

void XmlFermataHold() {
    TXmlStateData& s = S();
    const int32_t m = s.MeasureNumber;
    if (m >= 0 && m <= XmlMeasuresMax && FermatInMeasureAll[m] && !s.FermataInMeasure[m])
        ++s.FermataHolds;
}

void SetSegnoCodaCapo() {
    TXmlStateData& s = S();
    if (Has(DirectionSegno)) {
        s.Segno = MarkHere(XmlStateMeasureBegin, s.Segno.Count);
        if (s.SegnoReturn.MarkTempo == 0)
            s.SegnoReturn.MarkTempo = int32_t(std::clamp<int64_t>(s.Tempo, INT32_MIN, INT32_MAX));
    }
    if (Has(DirectionCoda))
        s.Coda = MarkHere(XmlStateMeasureBegin, s.Coda.Count);
}

void CheckSegnoCodaCapo() {
    TXmlStateData& s = S();
    // The directions of the measure that ended: a jump's target measure is
    // not asked again.
    const TDirection ended = Directions();
    auto had = [ended](TDirectionElement e) { return DirectionHas(ended, e); };
    // 1. Dal segno: back to the segno, remembering where to return to.
    if (had(DirectionDalSegno) && s.Segno.Count == 0) {
        if (!SegnoKnown())
            return;
        s.SegnoReturn = TRepeatInfo{GetFilePos(DataIn), XmlLineNumber, XmlStateMeasureEnd, s.SegnoReturn.Count,
                                    s.MeasureNumber, s.NoteIndex, s.SegnoReturn.MarkTempo};
        if (s.SegnoReturn.MarkTempo > 0)
            s.Tempo = s.TempoBase = s.SegnoReturn.MarkTempo;
        JumpToMark(s.Segno, s.Segno.MarkNoteIndex);
        ++s.Segno.Count;
        SetSegnoCodaCapo();
    }
    // 2. Dal segno al coda.
    if (had(DirectionDalSegnoAlCoda) && s.Segno.Count == 0) {
        if (!SegnoKnown())
            return;
        JumpToMark(s.Segno, s.Segno.MarkNoteIndex);
        ++s.Segno.Count;
        ++s.Coda.Count;
        SetSegnoCodaCapo();
    }
    // 3. To coda, on the way through after a jump: to the coda mark, or on
    // to the coda measure when it has not been read yet. Repeats left open
    // by the jump are dropped, as at a Fine: the part's end must not take
    // the music back into them.
    if (had(DirectionToCoda) && s.Coda.Count == 1) {
        s.RepeatCount = s.RepeatLow;
        if (s.Coda.FilePosition != 0) {
            JumpToMark(s.Coda, int32_t(std::clamp<int64_t>(CodaNoteNumber, 0, XmlHitCountMax)));
            ++s.Coda.Count;
            SetSegnoCodaCapo();
        } else {
            SkipToCoda();
            SetSegnoCodaCapo();
            ++s.Coda.Count;
            s.DaCapo.Count = 0;
        }
    }
    // 4. Where an al-Fine jump returns to.
    if (had(DirectionDacapo) || had(DirectionDacapoAlFine) || had(DirectionDalsegnoAlFine))
        s.FineReturn = MarkHere(XmlStateMeasureEnd, s.FineReturn.Count);
    // 5., 6. Da capo, and da capo al coda.
    if ((had(DirectionDacapo) || had(DirectionDacapoAlCoda)) && s.DaCapo.Count == 0) {
        JumpToPartStart();
        ++s.DaCapo.Count;
        ++s.Coda.Count;
        SetSegnoCodaCapo();
    }
    // 7. Da capo al fine.
    if (had(DirectionDacapoAlFine) && s.FineReturn.Count == 0) {
        JumpToPartStart();
        ++s.DaCapo.Count;
        ++s.Coda.Count;
        ++s.FineReturn.Count;
        SetSegnoCodaCapo();
    }
    // 8. Dal segno al fine.
    if (had(DirectionDalsegnoAlFine) && s.FineReturn.Count == 0) {
        if (!SegnoKnown())
            return;
        JumpToMark(s.Segno, s.Segno.MarkNoteIndex);
        ++s.FineReturn.Count;
        SetSegnoCodaCapo();
    }
    // 9. Fine, once an al-Fine jump was taken: on after the measure that
    // asked for it, open repeats dropped.
    if (had(DirectionFine) && s.FineReturn.Count == 1) {
        JumpToMark(s.FineReturn, s.FineReturn.MarkNoteIndex);
        s.RepeatCount = s.RepeatLow;
        ++s.DaCapo.Count;
        ++s.Coda.Count;
    }
}

void XmlRepeatBarline(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (symbol.Direction == "\"forward\"") {
        PushRepeat(s.RepeatStart);
        s.RepeatStart = MarkHere(XmlStateBarlineBegin, 1);
        s.Ending.clear();
        s.PreviousEnding.clear();
        s.LyricNumber = 0;
        return;
    }
    if (symbol.Direction != "\"backward\"")
        return;
    const int32_t c = s.RepeatStart.Count;
    const bool backAgain = (s.PreviousEnding.empty() && c == 1) || (c < s.MaxEnding && Contains(s.PreviousEnding, c));
    if (backAgain && !(Has(DirectionFine) && s.DaCapo.Count > 1)) {
        // The measure's end tag will not be read: its fermata hold is
        // applied here.
        XmlFermataHold();
        RepeatAgain();
        s.MeasureNumber = int32_t(s.RepeatStart.MarkMeasure);
        return;
    }
    if ((s.Ending.empty() && c < s.MaxEnding && Contains(s.PreviousEnding, c)) || s.PreviousEnding.empty())
        s.RepeatStart = PopRepeat();
    s.PreviousEnding.clear();
}

void XmlEndingStart(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (symbol.Type == "\"start\"") {
        s.Ending = symbol.Number;
        return;
    }
    if (symbol.Type != "\"discontinue\"")
        s.PreviousEnding = s.Ending;
    s.Ending.clear();
}

void XmlEndingEmpty(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (symbol.Type == "\"start\"") {
        const int32_t m = s.MeasureNumber;
        if (m >= 0 && m <= XmlMeasuresMax && VoltaDiscontinueInMeasure[m]) {
            s.Ending.clear();
            s.PreviousEnding.clear();
            s.RepeatStart = PopRepeat();
        } else {
            s.Ending = symbol.Number;
            s.PreviousEnding = s.Ending;
        }
    } else if (symbol.Type == "\"stop\"" || symbol.Type == "\"discontinue\"") {
        s.PreviousEnding = s.Ending;
        s.Ending.clear();
    }
}

bool XmlOpenRepeatAtPartEnd() {
    TXmlStateData& s = S();
    if (s.RepeatLow >= s.RepeatCount)
        return false;
    const int32_t c = s.RepeatStart.Count;
    if (!((s.Ending.empty() && c == 1) || Contains(s.Ending, c)))
        return false;
    RepeatAgain();
    return true;
}

void XmlSegnoReturn() {
    TXmlStateData& s = S();
    if (s.SegnoReturn.FilePosition < 1)
        return;
    JumpToMark(s.SegnoReturn, s.SegnoReturn.MarkNoteIndex);
    s.SegnoReturn.FilePosition = 0;
    s.Segno.Count = 0;
}

} // namespace UnitXml
