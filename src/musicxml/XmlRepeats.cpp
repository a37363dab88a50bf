#include "XmlRepeats.h"

#include "XmlNumbers.h"
#include "XmlWalker.h"
#include "model/MidiWindow.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <cstdio>

namespace UnitXml {

namespace {

TXmlStateData& S() { return XmlStateData; }

// The most passes a backward repeat's times attribute asks for.
constexpr int64_t RepeatTimesMax = 100;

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

// A jump whose target the score lacks: the first one of the conversion is
// reported (the conversion reads every part, maybe twice), and the score
// plays on without it.
void MissingTarget(const std::string& what) {
    TXmlStateData& s = S();
    if (s.NoticeShown)
        return;
    s.NoticeShown = true;
    NoticeMessage("Info Message", what + " - the jump of measure " + IntToStr(s.MeasureNumber) +
                                      " is left out, and the rest of the score plays (" + ExtractFileName(FileName) +
                                      LinguaTextXmlLine + IntToStr(XmlLineNumber) + ")");
}

bool SegnoKnown() {
    if (S().Segno.FilePosition >= 1)
        return true;
    MissingTarget("No Segno to go to");
    return false;
}

// The part's start as a mark: a da capo goes there.
TRepeatInfo PartStartMark() {
    const TXmlStateData& s = S();
    return TRepeatInfo{s.PartStartPosition, s.PartStartLine, XmlStateRepeatPartBegin, 1, 1, 0, 0};
}

// Seeks the score to a mark and restores the state the mark names. A mark
// inside a measure (or just after its start tag) starts that measure again
// at the time reached; a mark at a measure's end or a part's start leaves
// that to the measure tag that follows.
void SeekTo(const TRepeatInfo& mark) {
    SetFilePosition(DataIn, mark.FilePosition, SEEK_SET);
    XmlLineNumber = mark.LineNumber;
}
void ResumeMeasure(const TRepeatInfo& mark) {
    if (mark.State != XmlStateMeasureEnd && mark.State != XmlStateRepeatPartBegin)
        XmlMeasureStarted();
}

// Seeks to a mark and resumes there as the measure it was recorded in.
void JumpToMark(const TRepeatInfo& mark, int32_t noteIndex) {
    SeekTo(mark);
    S().MeasureNumber = int32_t(mark.MarkMeasure);
    XmlState = mark.State;
    S().NoteIndex = noteIndex;
    ResumeMeasure(mark);
}

// Back to the part's first measure (da capo). A backward repeat without its
// own forward repeat goes back no further than the part's start again.
void JumpToPartStart() {
    TXmlStateData& s = S();
    SetFilePosition(DataIn, s.PartStartPosition, SEEK_SET);
    XmlLineNumber = s.PartStartLine;
    s.MeasureNumber = 1;
    XmlState = XmlStateRepeatPartBegin;
    s.NoteIndex = 0;
    s.RepeatAfterLast = PartStartMark();
}

// Back to the segno (dal segno). A backward repeat without its own forward
// repeat goes back no further than the segno.
void JumpToSegno() {
    TXmlStateData& s = S();
    JumpToMark(s.Segno, s.Segno.MarkNoteIndex);
    s.RepeatAfterLast = s.Segno;
    s.RepeatAfterLast.Count = 1;
}

// Back to RepeatStart for the repeat's next pass.
void RepeatAgain() {
    TXmlStateData& s = S();
    SeekTo(s.RepeatStart);
    XmlState = s.RepeatStart.State;
    s.NoteIndex = s.RepeatStart.MarkNoteIndex;
    s.MeasureNumber = int32_t(s.RepeatStart.MarkMeasure);
    ++s.RepeatStart.Count;
    s.PreviousEnding.clear();
    s.Ending.clear();
    s.Tempo = s.TempoBase;
    s.RitardandoTicks = 0;
    s.EndingEndedInBarline = s.BackwardInBarline = false;
    s.ForwardInBarline = s.RepeatStart.State == XmlStateBarlineBegin; // resumed just after the forward repeat
    ResumeMeasure(s.RepeatStart);
}

bool Contains(const std::string& text, int64_t n) { return text.find(IntToStr(n)) != std::string::npos; }

// The innermost repeat has been played as often as it asks. At the end of
// the measure (whose notes still sing the repeat's pass) the enclosing one
// becomes current again, and a later backward repeat without a forward
// repeat of its own goes back to just after this measure.
void RepeatFinished() { S().RepeatFinishedInMeasure = true; }

// An ending stops in the barline being read: when the ending is this
// pass's, and the barline does not go back, the repeat is finished.
void EndingEnded(const TSymbol& symbol) {
    TXmlStateData& s = S();
    s.EndingBracketOpen = false;
    if (Contains(symbol.Number, s.RepeatStart.Count))
        s.EndingEndedInBarline = true;
}

// An ending that starts in the barline of a forward repeat holds that
// repeat: it belongs to the enclosing repeat's pass. On that pass its
// measures play, the inner repeat's passes included (true); on another pass
// the inner repeat is left out with the ending (false, the ending then
// starts as any other).
bool EndingHoldsTheRepeat(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (!s.ForwardInBarline || s.RepeatCount <= s.RepeatLow || s.RepeatCount > XmlRepeatStackMax + 1)
        return false;
    if (Contains(symbol.Number, s.RepeatStack[s.RepeatCount - 1].Count)) {
        s.EndingBracketOpen = true;
        return true;
    }
    s.RepeatStart = PopRepeat();
    s.ForwardInBarline = false;
    return false;
}

// Reads on without acting until the measure before the coda measure has
// ended, and takes the coda measure's start tag: its content is then read as
// a measure's. Stops before the part's end tag when the coda does not come.
void SkipToCoda() {
    TXmlStateData& s = S();
    int64_t m = s.MeasureNumber;
    bool reached = false;
    for (;;) {
        const int64_t before = GetFilePos(DataIn);
        const int64_t beforeLine = XmlLineNumber;
        const TSymbol symbol = NextSymbol();
        if (symbol.State == XmlStateEnd || DataInCount < 1)
            break;
        if (symbol.State == XmlStatePartEnd) {
            SetFilePosition(DataIn, before, SEEK_SET);
            XmlLineNumber = beforeLine;
            XmlState = XmlStateMeasureEnd;
            return;
        }
        if (symbol.State == XmlStateMeasureBegin) {
            if (IsNumber(symbol.Number))
                m = StringToInt(symbol.Number);
            s.PreviousEnding = s.Ending;
            if (reached)
                break;
        }
        if (symbol.State == XmlStateMeasureEnd && s.CodaMeasure.MarkMeasure - 1 == m)
            reached = true;
    }
    s.NoteIndex = int32_t(std::clamp<int64_t>(CodaNoteNumber, 0, XmlHitCountMax));
    s.MeasureNumber = int32_t(std::clamp<int64_t>(m, INT32_MIN, INT32_MAX));
    XmlState = XmlStateMeasureBegin;
    XmlMeasureStarted();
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
    s.RepeatAfterLast = PartStartMark();
    s.RepeatFinishedInMeasure = s.EndingBracketOpen = s.EndingEndedInBarline = false;
    s.BackwardInBarline = s.ForwardInBarline = false;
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
    if (had(DirectionDalSegno) && s.Segno.Count == 0 && SegnoKnown()) {
        s.SegnoReturn = TRepeatInfo{GetFilePos(DataIn), XmlLineNumber, XmlStateMeasureEnd,     s.SegnoReturn.Count,
                                    s.MeasureNumber,    s.NoteIndex,   s.SegnoReturn.MarkTempo};
        if (s.SegnoReturn.MarkTempo > 0)
            s.Tempo = s.TempoBase = s.SegnoReturn.MarkTempo;
        JumpToSegno();
        ++s.Segno.Count;
        SetSegnoCodaCapo();
    }
    // 2. Dal segno al coda.
    if (had(DirectionDalSegnoAlCoda) && s.Segno.Count == 0 && SegnoKnown()) {
        JumpToSegno();
        ++s.Segno.Count;
        ++s.Coda.Count;
        SetSegnoCodaCapo();
    }
    // 3. To coda, on the way through after a jump: to the coda mark, or on
    // to the coda measure when it has not been read yet. Repeats left open
    // by the jump are dropped, as at a Fine: the part's end must not take
    // the music back into them. A score without a coda plays on.
    const bool codaKnown = s.Coda.FilePosition != 0 || CodaNoteNumber > 0;
    if (had(DirectionToCoda) && s.Coda.Count == 1 && !codaKnown)
        MissingTarget("No Coda to go to");
    if (had(DirectionToCoda) && s.Coda.Count == 1 && codaKnown) {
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
        s.RepeatAfterLast = MarkHere(XmlStateMeasureBegin, 1);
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
    if (had(DirectionDalsegnoAlFine) && s.FineReturn.Count == 0 && SegnoKnown()) {
        JumpToSegno();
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
    // A repeat inside an ending that this pass leaves out is left out too.
    if (!BelongsToPass(s))
        return;
    if (symbol.Direction == "\"forward\"") {
        PushRepeat(s.RepeatStart);
        s.RepeatStart = MarkHere(XmlStateBarlineBegin, 1);
        s.Ending.clear();
        s.PreviousEnding.clear();
        s.LyricNumber = 0;
        s.ForwardInBarline = true;
        return;
    }
    if (symbol.Direction != "\"backward\"")
        return;
    s.BackwardInBarline = true;
    // Without a forward repeat since the part's start or the last finished
    // repeat, the repeat starts just after that one (or at the part's start)
    // and this is its first pass.
    const bool open = s.RepeatCount > s.RepeatLow;
    const int32_t c = open ? s.RepeatStart.Count : 1;
    // The barline closes an ending of another pass: its repeat is not this
    // pass's.
    if (!s.PreviousEnding.empty() && !Contains(s.PreviousEnding, c)) {
        s.PreviousEnding.clear();
        return;
    }
    if (!open) {
        PushRepeat(s.RepeatStart);
        s.RepeatStart = s.RepeatAfterLast;
        s.RepeatStart.Count = 1;
    }
    // times="n" plays the passage n times; without it, twice.
    const int64_t times = std::clamp<int64_t>(StringToInt(symbol.Times), 2, RepeatTimesMax);
    const bool backAgain =
        (s.PreviousEnding.empty() && c < times) || (c < s.MaxEnding && Contains(s.PreviousEnding, c));
    if (backAgain && !(Has(DirectionFine) && s.DaCapo.Count > 1)) {
        // The measure's end tag will not be read: its fermata hold and its
        // end are applied here.
        XmlFermataHold();
        XmlMeasureFinished();
        RepeatAgain();
        return;
    }
    RepeatFinished();
    s.PreviousEnding.clear();
}

void XmlEndingStart(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (symbol.Type == "\"start\"") {
        if (EndingHoldsTheRepeat(symbol))
            return;
        s.Ending = symbol.Number;
        s.EndingBracketOpen = true;
        s.MeasurePlayed = s.MeasurePlayed && BelongsToPass(s);
        return;
    }
    EndingEnded(symbol);
    if (symbol.Type != "\"discontinue\"")
        s.PreviousEnding = s.Ending;
    s.Ending.clear();
}

void XmlEndingEmpty(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (symbol.Type == "\"start\"") {
        const int32_t m = s.MeasureNumber;
        if (EndingHoldsTheRepeat(symbol))
            return;
        if (m >= 0 && m <= XmlMeasuresMax && VoltaDiscontinueInMeasure[m]) {
            // A last ending of one measure: it plays, and ends the repeat.
            s.Ending.clear();
            s.PreviousEnding.clear();
            RepeatFinished();
        } else {
            s.Ending = symbol.Number;
            s.PreviousEnding = s.Ending;
            s.EndingBracketOpen = true;
            s.MeasurePlayed = s.MeasurePlayed && BelongsToPass(s);
        }
    } else if (symbol.Type == "\"stop\"" || symbol.Type == "\"discontinue\"") {
        EndingEnded(symbol);
        s.PreviousEnding = s.Ending;
        s.Ending.clear();
    }
}

void XmlBarlineEnd() {
    TXmlStateData& s = S();
    // The last ending of a repeat: it ends without going back.
    if (s.EndingEndedInBarline && !s.BackwardInBarline)
        RepeatFinished();
    s.EndingEndedInBarline = s.BackwardInBarline = s.ForwardInBarline = false;
}

void XmlRepeatsAtMeasureEnd() {
    TXmlStateData& s = S();
    if (!s.RepeatFinishedInMeasure)
        return;
    s.RepeatFinishedInMeasure = false;
    if (s.RepeatCount > s.RepeatLow)
        s.RepeatStart = PopRepeat();
    // A repeat nested in an ending belongs to the enclosing repeat's passes:
    // a backward repeat after that ending still goes back to where the
    // enclosing repeat started.
    if (!s.EndingBracketOpen)
        s.RepeatAfterLast = MarkHere(XmlStateMeasureEnd, 1);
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
