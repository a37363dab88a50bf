#include "XmlRepeats.h"

#include "XmlMeasureSteps.h"
#include "XmlNoteInfo.h"
#include "XmlNumbers.h"
#include "XmlVerses.h"
#include "XmlWalker.h"
#include "model/MidiWindow.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace UnitXml {

namespace {

TXmlStateData& S() { return XmlStateData; }

// The most passes a backward repeat's times attribute asks for.
constexpr int64_t RepeatTimesMax = 100;

// ---- the score's barlines: its repeats and endings, by part and measure
//
// Endings and repeats are the score's, not a part's: a part that does not
// write them in a measure (the brackets printed over the top staff only)
// follows the ones the first part that writes them has there (a part before
// it, that writes none, too). The pre-read
// keeps every part's repeat and ending elements by measure (its number
// within the part, as the measures in step count them).

struct TBarlineElement {
    TXmlState State = XmlStateRepeat; // XmlStateRepeat, XmlStateEnding or XmlStateEndingBegin
    std::string Direction, Number, Type, Times, AfterJump;
    int64_t Position = 0; // after the element's tag
    int64_t Measure = 0;  // within the part
    // An ending's stop whose bracket closes before its backward repeat (a
    // measure or more later): the ending goes on to the repeat.
    bool ClosedEarly = false;
    // A forward repeat whose backward repeat says after-jump="no": the pass
    // it starts on after a da capo or dal segno, its last.
    int32_t LastPass = 0;
    bool Ending() const { return State != XmlStateRepeat; }
    // Where the element takes effect when a part follows it: a forward
    // repeat and an ending's start at the measure's start, the others at
    // its end.
    bool AtStart() const { return Ending() ? Type == "\"start\"" : Direction == "\"forward\""; }
    TSymbol Symbol() const {
        TSymbol symbol;
        symbol.State = State;
        symbol.Direction = Direction;
        symbol.Number = Number;
        symbol.Type = Type;
        symbol.Times = Times;
        symbol.AfterJump = AfterJump;
        return symbol;
    }
};

struct TMeasureBarlines {
    std::vector<TBarlineElement> Elements;
    // The measure's elements are the first part's that has any (-1: own):
    // this part lacks its endings or its repeats.
    int32_t FollowsPart = -1;
};

std::vector<std::vector<TMeasureBarlines>> Barlines; // by part in file order, then measure
bool BarlinesFinished = true;
bool GraceRead = false; // the note being pre-read is a grace note

// A hostile score's measures and barline elements are kept up to this many
// in all.
constexpr int64_t BarlineElementsMax = 1000000;
int64_t BarlineElements = 0;

bool HasKind(const TMeasureBarlines& m, bool ending) {
    return std::any_of(m.Elements.begin(), m.Elements.end(),
                       [ending](const TBarlineElement& e) { return e.Ending() == ending; });
}

// The highest ending number 1..10 that a number text names.
int32_t HighestEnding(const std::string& number) {
    int32_t highest = 0;
    for (int32_t n = 1; n <= 10; ++n)
        if (number.find(IntToStr(n)) != std::string::npos)
            highest = n;
    return highest;
}

void FinishBarlines() {
    if (BarlinesFinished)
        return;
    BarlinesFinished = true;
    size_t measures = 0;
    for (const auto& part : Barlines)
        measures = std::max(measures, part.size());
    for (size_t m = 0; m < measures; ++m) {
        int32_t first = -1;
        for (size_t p = 0; p < Barlines.size() && first < 0; ++p)
            if (m < Barlines[p].size() && !Barlines[p][m].Elements.empty())
                first = int32_t(p);
        if (first < 0)
            continue;
        const TMeasureBarlines& score = Barlines[size_t(first)][m];
        for (size_t p = 0; p < Barlines.size(); ++p) {
            if (p == size_t(first) || m >= Barlines[p].size())
                continue;
            TMeasureBarlines& own = Barlines[p][m];
            if ((HasKind(score, true) && !HasKind(own, true)) || (HasKind(score, false) && !HasKind(own, false)))
                own.FollowsPart = first;
        }
    }
    for (auto& part : Barlines) {
        std::vector<TBarlineElement*> sequence;
        for (TMeasureBarlines& measure : part)
            for (TBarlineElement& e : measure.Elements)
                sequence.push_back(&e);
        std::vector<size_t> open; // forward repeats not yet closed
        for (size_t i = 0; i < sequence.size(); ++i) {
            TBarlineElement& e = *sequence[i];
            if (e.Ending() && e.Type == "\"stop\"" && i + 1 < sequence.size()) {
                const TBarlineElement& next = *sequence[i + 1];
                e.ClosedEarly = !next.Ending() && next.Direction == "\"backward\"" && next.Measure > e.Measure;
            }
            if (!e.Ending() && e.Direction == "\"forward\"") {
                open.push_back(i);
            } else if (!e.Ending() && e.Direction == "\"backward\"" && !open.empty()) {
                TBarlineElement& forward = *sequence[open.back()];
                open.pop_back();
                if (e.AfterJump != "\"no\"")
                    continue;
                int32_t last = int32_t(std::clamp<int64_t>(StringToInt(e.Times), 2, RepeatTimesMax));
                for (size_t k = i + 1; k < sequence.size() && sequence[k]->Ending(); ++k)
                    last = std::max(last, HighestEnding(sequence[k]->Number));
                forward.LastPass = last;
            }
        }
    }
}

// The barlines of the measure being read (index within the part being read).
TMeasureBarlines* MeasureBarlines(int64_t index) {
    FinishBarlines();
    const int32_t p = S().PartOrdinal - 1;
    if (p < 0 || size_t(p) >= Barlines.size() || index < 0 || size_t(index) >= Barlines[size_t(p)].size())
        return nullptr;
    return &Barlines[size_t(p)][size_t(index)];
}

// The elements the part follows in the measure instead of its own; none
// when it reads its own.
const std::vector<TBarlineElement>* FollowedElements(int64_t index) {
    const TMeasureBarlines* own = MeasureBarlines(index);
    if (own == nullptr || own->FollowsPart < 0)
        return nullptr;
    const auto& part = Barlines[size_t(own->FollowsPart)];
    return size_t(index) < part.size() ? &part[size_t(index)].Elements : nullptr;
}

// The part's own element read at the position now.
const TBarlineElement* OwnElementHere() {
    const TMeasureBarlines* own = MeasureBarlines(S().MeasureIndex);
    if (own == nullptr)
        return nullptr;
    const int64_t position = GetFilePos(DataIn);
    for (const TBarlineElement& e : own->Elements)
        if (e.Position == position)
            return &e;
    return nullptr;
}

// The element being acted on: one the part follows (set while it is played
// out), else the part's own at the reading position.
const TBarlineElement* Following = nullptr;
const TBarlineElement* ElementNow() { return Following != nullptr ? Following : OwnElementHere(); }

// An ending's stop whose bracket closes before its backward repeat: the
// ending goes on to the repeat sign.
bool EndingGoesOn() {
    const TBarlineElement* e = ElementNow();
    return e != nullptr && e->ClosedEarly;
}

// The part's own repeat or ending in a measure where it follows the score's
// is left out.
bool OwnLeftOut() { return Following == nullptr && FollowedElements(S().MeasureIndex) != nullptr; }

// The jump directions of the measure being read.
TDirection Directions() {
    const int32_t m = S().MeasureNumber;
    return m >= 0 ? MeasureEntry(MeasureDirections, m) : TDirection(0);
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
    s.AfterJump = true;
}

// Back to the segno (dal segno). A backward repeat without its own forward
// repeat goes back no further than the segno.
void JumpToSegno() {
    TXmlStateData& s = S();
    JumpToMark(s.Segno, s.Segno.MarkNoteIndex);
    s.RepeatAfterLast = s.Segno;
    s.RepeatAfterLast.Count = 1;
    s.AfterJump = true;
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
    s.RepeatWentBack = true;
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
    TSymbol symbol;
    for (;;) {
        const int64_t before = GetFilePos(DataIn);
        const int64_t beforeLine = XmlLineNumber;
        NextSymbol(symbol);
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

namespace {

// The position at which the followed elements of a measure's start were
// played out last (-1: none since the last measure end): a measure start
// that two jumps land on plays them once.
int64_t StartPlayedAt = -1;

void PlayElement(const TBarlineElement& e) {
    Following = &e;
    const TSymbol symbol = e.Symbol();
    switch (e.State) {
    case XmlStateRepeat: XmlRepeatBarline(symbol); break;
    case XmlStateEnding: XmlEndingEmpty(symbol); break;
    case XmlStateEndingBegin: XmlEndingStart(symbol); break;
    default: break;
    }
    Following = nullptr;
}

// At a measure's start tag (or a jump that lands on a measure's start): the
// score's forward repeats and ending starts that the part follows there.
void PlayFollowedAtStart() {
    const int64_t position = GetFilePos(DataIn);
    if (StartPlayedAt == position)
        return;
    const std::vector<TBarlineElement>* elements = FollowedElements(MeasureStepsIndexAt(position));
    if (elements == nullptr)
        return;
    StartPlayedAt = position;
    for (const TBarlineElement& e : *elements)
        if (e.AtStart() && XmlState != XmlStateError)
            PlayElement(e);
    XmlBarlineEnd();
}

} // namespace

bool XmlJumpWords(const std::string& text, TDirection& directions) {
    // Without case, white space and dots, the spelled-out words as their
    // abbreviations: "Da Capo al Fine" reads as "D.C. al Fine".
    std::string key;
    for (const char c : LowerCase(text))
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '.')
            key += c;
    for (const auto& [spelled, short_] : {std::pair<const char*, const char*>{"dacapo", "dc"}, {"dalsegno", "ds"}})
        if (key.compare(0, std::string(spelled).size(), spelled) == 0)
            key = short_ + key.substr(std::string(spelled).size());
    static const std::pair<const char*, TDirectionElement> Words[] = {{"tocoda", DirectionToCoda},
                                                                      {"fine", DirectionFine},
                                                                      {"ds", DirectionDalSegno},
                                                                      {"dc", DirectionDacapo},
                                                                      {"dcalfine", DirectionDacapoAlFine},
                                                                      {"dsalfine", DirectionDalsegnoAlFine},
                                                                      {"dsalcoda", DirectionDalSegnoAlCoda},
                                                                      {"dcalcoda", DirectionDacapoAlCoda}};
    for (const auto& [word, element] : Words)
        if (key == word) {
            DirectionInclude(directions, element);
            return true;
        }
    return false;
}

void XmlRepeatsPreReadStart() {
    Barlines.clear();
    BarlinesFinished = false;
    BarlineElements = 0;
    GraceRead = false;
}

void XmlRepeatsPreRead(const TSymbol& symbol) {
    switch (symbol.State) {
    case XmlStatePartBegin:
        if (Barlines.size() <= size_t(XmlPartsMax))
            Barlines.emplace_back();
        break;
    case XmlStateMeasureBegin:
        if (!Barlines.empty() && BarlineElements < BarlineElementsMax) {
            Barlines.back().emplace_back();
            ++BarlineElements;
        }
        break;
    case XmlStateRepeat:
    case XmlStateEnding:
    case XmlStateEndingBegin:
        if (!Barlines.empty() && !Barlines.back().empty() && BarlineElements < BarlineElementsMax) {
            ++BarlineElements;
            TBarlineElement e;
            e.State = symbol.State;
            e.Direction = symbol.Direction;
            e.Number = symbol.Number;
            e.Type = symbol.Type;
            e.Times = symbol.Times;
            e.AfterJump = symbol.AfterJump;
            e.Position = GetFilePos(DataIn);
            e.Measure = int64_t(Barlines.back().size()) - 1;
            Barlines.back().back().Elements.push_back(std::move(e));
        }
        break;
    case XmlStateNoteBegin:
        GraceRead = false;
        VersesNote();
        break;
    case XmlStateGrace: GraceRead = true; break;
    case XmlStateNoteEnd: GraceRead = false; break;
    case XmlStateFermata:
    case XmlStateFermataBegin:
    case XmlStateBreathMark:
    case XmlStateCaesura:
        if (!GraceRead)
            MeasureStepsPause();
        break;
    default: break;
    }
}

bool XmlBarlinesAtMeasureEnd() {
    TXmlStateData& s = S();
    StartPlayedAt = -1;
    const std::vector<TBarlineElement>* elements = FollowedElements(s.MeasureIndex);
    if (elements == nullptr)
        return false;
    s.RepeatWentBack = false;
    for (const TBarlineElement& e : *elements) {
        if (e.AtStart())
            continue;
        PlayElement(e);
        if (s.RepeatWentBack || XmlState == XmlStateError)
            return true;
    }
    XmlBarlineEnd();
    return false;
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
    s.AfterJump = false;
    StartPlayedAt = -1;
}

void XmlFermataHold() {
    TXmlStateData& s = S();
    // Polymetric measures do not line up: the part keeps its own pauses.
    if (!s.MeasurePlayed || MeasureStepsLength(s.MeasureIndex) < 0)
        return;
    for (const int64_t moment : MeasureStepsPauses(s.MeasureIndex)) {
        const int64_t slot = s.MeasureStartSlot + moment;
        if (slot >= 0 && slot <= XmlSlotsMax)
            NoteInfoSlot(slot).FermataHold = true;
    }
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
    PlayFollowedAtStart();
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
    if (!BelongsToPass(s) || OwnLeftOut())
        return;
    if (symbol.Direction == "\"forward\"") {
        PushRepeat(s.RepeatStart);
        // A repeat the part follows resumes at its measure's start.
        s.RepeatStart = MarkHere(Following != nullptr ? XmlStateMeasureBegin : XmlStateBarlineBegin, 1);
        s.Ending.clear();
        s.PreviousEnding.clear();
        s.LyricNumber = 0;
        s.ForwardInBarline = true;
        // After a jump, a repeat that is not to be taken again plays its
        // last pass at once (its last ending).
        if (const TBarlineElement* e = ElementNow(); s.AfterJump && e != nullptr && e->LastPass > 1)
            s.RepeatStart.Count = e->LastPass;
        // A repeat that holds the verses is read once per verse: its pass is
        // the verse's.
        if (Following == nullptr && VersesRepeatHoldsTheVerses(s.PartOrdinal, GetFilePos(DataIn)))
            s.RepeatStart.Count = int32_t(std::clamp<int64_t>(s.VersePass, 1, RepeatTimesMax));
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
    // A repeat sign that takes a strophic song into its next verse is the
    // verse pass's; after a jump, after-jump="no" is not taken again.
    const bool verses = Following == nullptr && VersesRepeatHoldsTheVerses(s.PartOrdinal, GetFilePos(DataIn));
    const bool noMore = verses || (s.AfterJump && symbol.AfterJump == "\"no\"");
    const bool backAgain =
        !noMore && ((s.PreviousEnding.empty() && c < times) || (c < s.MaxEnding && Contains(s.PreviousEnding, c)));
    // The verses' repeat sign at the end of the verses' first endings: the
    // repeat stays current, so that its last ending is the last verse's.
    if (verses && !s.PreviousEnding.empty()) {
        s.PreviousEnding.clear();
        return;
    }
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
    if (OwnLeftOut())
        return;
    if (symbol.Type == "\"start\"") {
        if (EndingHoldsTheRepeat(symbol))
            return;
        s.Ending = symbol.Number;
        s.EndingBracketOpen = true;
        s.MeasurePlayed = s.MeasurePlayed && BelongsToPass(s);
        return;
    }
    if (EndingGoesOn())
        return;
    EndingEnded(symbol);
    if (symbol.Type != "\"discontinue\"")
        s.PreviousEnding = s.Ending;
    s.Ending.clear();
}

void XmlEndingEmpty(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (OwnLeftOut())
        return;
    if (symbol.Type == "\"start\"") {
        const int32_t m = s.MeasureNumber;
        if (EndingHoldsTheRepeat(symbol))
            return;
        if (m >= 0 && MeasureEntry(VoltaDiscontinueInMeasure, m) && Contains(symbol.Number, s.RepeatStart.Count)) {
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
    } else if ((symbol.Type == "\"stop\"" || symbol.Type == "\"discontinue\"") && !EndingGoesOn()) {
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
    // A repeat that holds the verses ends with its verse pass.
    if (s.RepeatLow >= s.RepeatCount || VersesRepeatHoldsTheVerses(s.PartOrdinal, s.RepeatStart.FilePosition))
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
