// The score walker's score, part and measure levels, and the conversion's
// entry point.
//
// A conversion reads the score twice quickly (the pre-read), then walks it
// once, or twice when the parts end up with different numbers of verse
// passes. The walk renders each instrument entry's part into the time grid
// and writes the grid as one track of the image when the part ends.

#include "XmlWalker.h"
#include "UnitXml.h"
#include "XmlMeasureSteps.h"
#include "XmlMidiWriter.h"
#include "XmlNoteInfo.h"
#include "XmlNotes.h"
#include "XmlNumbers.h"
#include "XmlPreRead.h"
#include "XmlRepeats.h"
#include "XmlVerses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace UnitXml {

namespace {

TXmlStateData& S() { return XmlStateData; }
TMidiData* Image = nullptr; // the image of the conversion in progress

// Verse passes one part reading makes at most: verse numbers are 1..255.
constexpr int64_t VersePassesMax = 255;
// Credits without a type kept for the title: a first page holds few.
constexpr size_t XmlUntypedCreditsMax = 1000;

// How much a run may do. Repeats, jumps, verse passes and instrument entries
// read the score again, a few dozen times over at most for real scores; a
// score that asks for more (nested repeats that multiply, jumps that never
// end) is stopped in bounded time. Symbols the walker takes in a run, at most
// a thousand times the score's own plus a million; grid slots the pickup
// alignments of a conversion move, at most four whole grids.
constexpr int64_t WalkSymbolsBase = 1000000;
constexpr int64_t WalkSymbolsPerScoreSymbol = 1000;
// Bytes the walker reads in a run, at most 32 times the score's own plus
// 16 MB: one symbol can carry many bytes (a long comment or text), and every
// pass over it reads them all again.
constexpr int64_t WalkBytesBase = int64_t(16) << 20;
constexpr int64_t WalkBytesPerScoreByte = 32;
int64_t ScoreBytes = 0; // the score's size, as the pre-read found it
// Dynamics and wedges write the velocity of every grid slot in use they
// span; the slots written count towards the same budget, as many as this for
// one symbol, so that passes that each span the whole grid stop as early.
// The pickup shift may move so many slots in use in one conversion.
constexpr int64_t VelocitySlotsPerWalkedSymbol = 8;
constexpr int64_t PickupSlotsMovedMax = 8000000;
int64_t PickupSlotsMoved = 0;

int64_t N(const TSymbol& symbol) { return StringToInt(symbol.InfoBefore); }

bool PartInTables(int64_t p) { return p >= 0 && p <= XmlPartsMax; }
bool EntryInTables(int64_t e) { return e >= 0 && e <= XmlInstrumentTracksMax; }

void EndlessLoop() { XmlError("The score specifies endless loop (Check Segno and Coda)"); }

// The volume of the instrument entry whose track is being built: the
// velocity its notes start with. A volume of 0 keeps the notes (at the
// default velocity); its channel starts silent instead (XmlMidiChangeTrack).
uint8_t EntryVolume() {
    const int32_t e = S().ReadingEntry;
    return EntryInTables(e) && S().InstrumentVolume[e] > 0 ? S().InstrumentVolume[e] : 64;
}

// The instrument entry that reading number reading (from 0) of part builds:
// the part's entries are read one after the other, in the order the part
// list declared them, wherever the part stands in the file. -1 when the
// part has no such entry.
int32_t PartEntry(int32_t part, int32_t reading) {
    const TXmlStateData& s = S();
    for (int32_t i = 0; i < s.InstrumentCount && EntryInTables(i); ++i)
        if (s.InstrumentPart[i] == part && reading-- == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------- part list

// "/score-instrument": the score-instrument, and an instrument entry for it.
void RegisterScoreInstrument() {
    TXmlStateData& s = S();
    const int32_t part = s.PartIndex;
    const int32_t si = s.ScoreInstrumentCount;
    s.ScoreInstrumentIds[si] = s.ScoreInstrumentId;
    s.ScoreInstrumentNames[si] = s.InstrumentName;
    s.ScoreInstrumentPart[si] = part;
    if (s.ScoreInstrumentCount > 126) {
        EndlessLoop();
        return;
    }
    ++s.ScoreInstrumentCount;
    const int32_t i = s.InstrumentCount;
    s.InstrumentIds[i] = s.ScoreInstrumentId;
    s.InstrumentChannel[i] = 0;
    s.InstrumentProgram[i] = 0;
    s.InstrumentPart[i] = part;
    s.InstrumentKey[i] = PartInTables(part) ? s.PartUnpitched[part] - 1 : -1;
    if (s.InstrumentCount > 126)
        EndlessLoop();
    else
        ++s.InstrumentCount;
}

// Sets instrument entry i from the midi-instrument just read.
void SetEntry(int32_t i) {
    TXmlStateData& s = S();
    const int32_t part = s.PartIndex;
    s.InstrumentIds[i] = s.MidiInstrumentId;
    s.InstrumentChannel[i] = s.Channel;
    s.InstrumentProgram[i] = s.Program;
    s.InstrumentPart[i] = part;
    s.InstrumentKey[i] = PartInTables(part) ? s.PartUnpitched[part] - 1 : -1;
}

// "/midi-instrument": updates the entry of its score-instrument, or makes one.
void RegisterMidiInstrument() {
    TXmlStateData& s = S();
    const int32_t found = LookupMidiInstrument(s.MidiInstrumentId, s.PartIndex);
    if (found >= 0) {
        SetEntry(found);
        if (found > 127) {
            XmlError("Bad score structure - possibly exist To Segno but no Segno");
        } else {
            s.InstrumentPan[found] = s.Pan;
            s.InstrumentVolume[found] = s.Volume;
        }
        return;
    }
    const int32_t i = s.InstrumentCount;
    SetEntry(i);
    s.InstrumentPan[i] = s.Pan;
    s.InstrumentVolume[i] = s.Volume;
    if (s.InstrumentCount > 126)
        EndlessLoop();
    else
        ++s.InstrumentCount;
}

// A part that names no MIDI channel: a percussion part (unpitched notes or
// a percussion clef and no pitched notes, or an instrument with a
// midi-unpitched key) sounds on the drum channel, any other takes the
// channels in turn, the drum channel left out (the tenth part of a score is
// no drum kit); it and every instrument entry of it.
void PercussionChannel() {
    TXmlStateData& s = S();
    const int32_t part = s.PartIndex;
    if (!PartInTables(part) || s.PartChannelNamed[part])
        return;
    bool percussion = s.PartPercussion[part];
    for (int32_t i = 0; i < s.InstrumentCount && EntryInTables(i); ++i)
        percussion = percussion || (s.InstrumentPart[i] == part && s.InstrumentKey[i] >= 0);
    const int32_t c = part % 15;
    s.PartChannel[part] = percussion ? 9 : c < 9 ? c : c + 1;
    // Its instruments play on the part's channel: none of them names another.
    for (int32_t i = 0; i < s.InstrumentCount && EntryInTables(i); ++i)
        if (s.InstrumentPart[i] == part)
            s.InstrumentChannel[i] = s.PartChannel[part];
}

// "/score-part": a part that declared no instrument gets an entry of its
// own, so that every part is read once per entry of its own and its track
// is counted in the header.
void ScorePartEnd() {
    TXmlStateData& s = S();
    XmlState = XmlStateScorePartEnd;
    PercussionChannel();
    for (int32_t i = 0; i < s.InstrumentCount; ++i)
        if (s.InstrumentPart[i] == s.PartIndex)
            return;
    if (s.InstrumentCount > 126 || !PartInTables(s.PartIndex))
        return;
    const int32_t i = s.InstrumentCount++;
    s.InstrumentIds[i].clear();
    s.InstrumentChannel[i] = s.PartChannel[s.PartIndex];
    s.InstrumentProgram[i] = 0;
    s.InstrumentPart[i] = s.PartIndex;
    s.InstrumentKey[i] = s.PartUnpitched[s.PartIndex] - 1;
}

// ---------------------------------------------------------------- parts

// A "part" tag (or, with reading above 0, a part read again for its next
// instrument entry).
void PartStart(const std::string& id, int32_t reading = 0) {
    TXmlStateData& s = S();
    s.PartId = id;
    s.PartIndex = LookupPartId(id);
    s.PartReading = reading;
    s.ReadingEntry = PartEntry(s.PartIndex, reading);
    if (s.PartIndex >= 0)
        s.Dynamic = EntryVolume();
    NoteInfoGraceIndex = NoteInfoGraceIndexStart = 1;
    s.DynamicTime = 0;
    s.Ending.clear();
    s.PreviousEnding.clear();
    s.VersePass = 1;
    s.PartStartPosition = GetFilePos(DataIn);
    s.PartStartLine = XmlLineNumber;
    s.PartStartMeasure = s.MeasureNumber;
    s.PartOrdinal = VersesPartAt(s.PartStartPosition);
    s.PickupAligned = false;
    s.Staff = 1;
    XmlRepeatsAtPartStart();
    s.TimePosition = s.MeasureEnd = 0;
    s.Transpose = 0;
    s.TransposeDouble = false;
    s.SlashNotation = false;
    NoteHitCount.fill(0);
    TextHitCount.fill(0);
    MaxHitCount.fill(0);
    XmlState = XmlStatePartBegin;
}

// Every symbol after a part's start tag first settles which part it is.
void SettlePartIndex() {
    TXmlStateData& s = S();
    if (s.PartId.empty() && s.PartCount < 128) {
        s.PartId = "PartNo" + IntToStr(s.PartCount);
        s.PartIds[s.PartCount++] = s.PartId;
    }
    if (s.PartId.empty()) {
        XmlError("Part number " + s.PartId + " is missing");
        s.PartIndex = 0;
        return;
    }
    s.PartIndex = LookupPartId(s.PartId);
    if (s.PartIndex < 0 && s.PartCount <= XmlPartsMax) {
        s.PartIds[s.PartCount++] = s.PartId;
        s.PartIndex = LookupPartId(s.PartId);
    }
    if (s.PartIndex < 0) {
        XmlError("Part number " + s.PartId + " was not found");
        s.PartIndex = 0;
    }
}

// A measure tag's number, as the pre-read numbers the measures that hold
// the jumps: its number attribute when that is a number (an implicit measure,
// a pickup or the second half of a split bar, included), else the number in
// force.
void TakeMeasureNumber(const TSymbol& symbol) {
    if (IsNumber(symbol.Number))
        S().MeasureNumber = int32_t(StringToInt(symbol.Number));
}

// A measure tag: the ending in force so far, the measure's number, and the
// segno and coda marks the measure holds.
void MeasureTag(const TSymbol& symbol) {
    TXmlStateData& s = S();
    s.PreviousEnding = s.Ending;
    TakeMeasureNumber(symbol);
    SetSegnoCodaCapo();
}

// The measure whose tag was read starts here; its content follows.
void MeasureStarts() {
    XmlMeasureStarted();
    if (XmlState != XmlStateError)
        XmlState = XmlStateMeasureBegin;
}

// The title and the composer among credits without a type, by their place
// on the page: the largest credit (the highest of equal ones) is the title;
// a credit justified right below it is the composer. Nothing when no
// credit gives its size.
void PlacedCredits(TXmlStateData& s, std::string& title, std::string& composer) {
    const TXmlStateData::TUntypedCredit* largest = nullptr;
    for (const auto& c : s.UntypedCredits)
        if (c.FontSize > 0 &&
            (!largest || c.FontSize > largest->FontSize || (c.FontSize == largest->FontSize && c.Y > largest->Y)))
            largest = &c;
    if (!largest)
        return;
    title = largest->Words;
    for (const auto& c : s.UntypedCredits)
        if (&c != largest && c.Right && c.Y < largest->Y) {
            composer = c.Words;
            return;
        }
}

// The score's title and composer, for the window and the header. The title
// is the work's title, the movement's or a title credit, in that order;
// only without any of them does the first credit without a type stand in
// (unless it is the composer's name). The header's title is the title followed by the
// composer credits' words.
void FinishTitle(TXmlStateData& s) {
    std::string title = s.Title;
    if (title.empty())
        title = s.CreditTitle;
    // Credits without a type: by their place on the page, else the first.
    std::string placedTitle, placedComposer;
    PlacedCredits(s, placedTitle, placedComposer);
    if (s.Composer.empty())
        s.Composer = placedComposer;
    if (title.empty() && placedTitle != s.Composer)
        title = placedTitle;
    if (title.empty() && s.FirstCredit != s.Composer)
        title = s.FirstCredit;
    Song().SongTitle = title;
    Song().SongComposer = s.Composer;
    s.Title = title.empty() && !s.ComposerCredits.empty() ? s.ComposerCredits.substr(3) : title + s.ComposerCredits;
}

// The first measure of a part reading: the header (first part of the run)
// and the part's track.
void FirstMeasure(const TSymbol& symbol) {
    TXmlStateData& s = S();
    MeasureTag(symbol);
    if (s.HeaderPending) {
        s.HeaderPending = false;
        FinishTitle(s);
        XmlMidiHeader(s, *Image);
    }
    XmlMidiChangeTrack(s, *Image);
    // A part that begins with measure 1 has no pickup to align.
    s.PickupAligned = symbol.Number == "\"1\"";
    MeasureStarts();
}

// The part reading's first measure numbered 1, after other measures (a
// pickup), starts on a whole measure: the grid so far moves up by what the
// last measure lacks. Only once: the next verse pass, or the part read again
// after a da capo, follows on without a gap.
void AlignFirstMeasure() {
    TXmlStateData& s = S();
    if (s.PickupAligned)
        return;
    s.PickupAligned = true;
    const int64_t m = int64_t(s.TicksPerQuarter) * s.Beats * 4 / std::max(s.BeatType, 1);
    if (m < 1)
        return;
    const int64_t r = s.TimePosition % m;
    if (r == 0)
        return;
    // Every track starts one quarter late (the writer's lead-in): that
    // quarter is part of the silence before the pickup, so that a one-beat
    // pickup in 4/4 starts on the fourth beat of the first bar.
    const int64_t quarter = std::max<int64_t>(s.TicksPerQuarter, 1);
    XmlDelta = m - r >= quarter ? m - r - quarter : m - r;
    if (XmlDelta == 0)
        return;
    const int64_t top = std::max(s.TimePosition, NoteInfoHighestSlot());
    PickupSlotsMoved += NoteInfoSlotsInUse();
    if (top + XmlDelta > XmlSlotsMax || s.TimePosition + XmlDelta >= XmlSlotsMax - 1 ||
        PickupSlotsMoved > PickupSlotsMovedMax) {
        XmlTooManyTimeDivisions();
        return;
    }
    NoteInfoMoveSlots([](int64_t k, int64_t delta) { return k + delta; }, XmlDelta);
    NoteInfoShiftVelocity(XmlDelta);
    s.TimePosition += XmlDelta;
    s.MeasureEnd = s.TimePosition;
}

// Where slot k of a beat of v slots lands when each slot of the beat's first
// half takes two: k plus the first-half slots below it (the first half of
// each beat is its first (v + 1) / 2 slots).
int64_t SwingSlot(int64_t k, int64_t v) { return k + k / v * ((v + 1) / 2) + std::min(k % v, (v + 1) / 2); }

// Swing: every beat of the finished grid becomes three eighths long, its
// first eighth stretched to two. A slot of the beat's first half is followed
// by an empty one (the grid's quarter is an even number of slots when the
// score swings); the writer's tempo makes up for the longer beats. A grid
// that would not hold the stretched part is reported, since the song would
// otherwise play faster than written.
void ApplySwing() {
    TXmlStateData& s = S();
    const int64_t v = std::max<int32_t>(s.TicksPerQuarter, 1);
    const int64_t last = NoteInfoHighestSlot();
    const int64_t beats = std::clamp<int64_t>(s.Beats, 1, 255); // what a time signature holds
    const int64_t position = (s.TimePosition + 1) / 2 * 3 + v * beats;
    if (SwingSlot(last + 1, v) > XmlSlotsMax || position > XmlSlotsMax - 1) {
        XmlTooManyTimeDivisions();
        return;
    }
    // The velocities went with the slots in use, the only ones the writer
    // reads.
    NoteInfoMoveSlots(SwingSlot, v);
    s.TimePosition = position;
    // Three of every two quarters: 4/4 becomes 6/4, 3/4 becomes 9/8.
    if (beats % 2 == 0) {
        s.Beats = int32_t(beats * 3 / 2);
    } else {
        s.Beats = int32_t(beats * 3);
        s.BeatType = int32_t(std::clamp<int64_t>(int64_t(s.BeatType) * 2, 1, 1024));
    }
}

// "/part" at the end of a measure: the part reading goes on (an open repeat,
// another verse) or is written as one track.
void PartEndTag() {
    TXmlStateData& s = S();
    if (s.TimePosition + s.Duration > XmlSlotsMax - 1) {
        XmlTooManyTimeDivisions();
        return;
    }
    XmlVelocityFill(s);
    if (XmlOpenRepeatAtPartEnd() || XmlState == XmlStateError)
        return;
    s.Tempo = s.TempoBase;
    s.RitardandoTicks = 0;

    s.VerseIncomplete = false;
    for (int32_t i = 0; i < s.NoteIndex && i <= XmlHitCountMax; ++i)
        if (TextHitCount[i] < MaxHitCount[i]) {
            s.VerseIncomplete = true;
            break;
        }
    const bool partInTables = s.PartIndex >= 0 && s.PartIndex <= XmlInstrumentsMax;
    if (!s.VerseIncomplete && partInTables)
        s.PartPasses[s.PartIndex] = int32_t(s.VersePass);

    const int32_t verses = s.PartOrdinal >= 1 && s.PartOrdinal <= XmlPartsMax ? s.PartVerses[s.PartOrdinal] : 1;
    const bool anotherVerse = (s.VersePass < verses && s.VerseIncomplete) || s.VersePass < s.MaxPasses;
    if (anotherVerse && s.VersePass < VersePassesMax) {
        ++s.VersePass;
        SetFilePosition(DataIn, s.PartStartPosition, SEEK_SET);
        XmlLineNumber = s.PartStartLine;
        s.NoteIndex = 0;
        s.PartStartMeasure = s.MeasureNumber;
        s.Dynamic = EntryVolume();
        s.Ending.clear();
        s.PreviousEnding.clear();
        XmlRepeatsAtVersePass();
        return; // the part's first measure arrives as a following measure
    }

    if (partInTables)
        s.PartPasses[s.PartIndex] = int32_t(s.VersePass);
    XmlState = XmlStatePartEnd;
    // Grace notes after the part's last note lead into its end.
    if (s.TimePosition >= 0 && s.TimePosition <= XmlSlotsMax)
        GraceNoteMerge(s.TimePosition);
    if (s.Swing)
        ApplySwing();
    NoteInfoWrite(*Image);
    NoteInfoClear();
}

// The symbol after a part reading: the same part again for its next
// instrument entry, the next part, or the end of the score.
void AfterPartReading(const TSymbol& read) {
    TXmlStateData& s = S();
    TSymbol symbol = read;
    const bool again = PartEntry(s.PartIndex, s.PartReading + 1) >= 0;
    if (again) {
        NoteInfoClear();
        SetFilePosition(DataIn, s.PartStartPosition, SEEK_SET);
        symbol = TSymbol{};
        symbol.State = XmlStatePartBegin;
        symbol.Id = PartInTables(s.PartIndex) ? s.PartIds[s.PartIndex] : std::string();
        XmlLineNumber = s.PartStartLine;
        s.MeasureNumber = 1;
    }
    s.FermataHolds = 0;
    ++s.PartSequence;
    XmlVelocityFill(s);
    if (Is(symbol, XmlStateScorePartwiseEnd))
        XmlState = XmlStateEnd;
    else if (Is(symbol, XmlStatePartBegin))
        PartStart(symbol.Id, again ? s.PartReading + 1 : 0);
    else
        XmlError("After </part>, expected </score-partwise> or <part>");
}

// Whether the symbol is the root element of a score, partwise or timewise.
bool IsScoreRoot(const TSymbol& symbol) {
    return Is(symbol, XmlStateScorePartwiseBegin) || symbol.Name == "score-timewise";
}

// The score's root element. Only partwise scores are read; a timewise one
// (measures holding parts) is refused at its root.
void ScoreRoot(const TSymbol& symbol) {
    if (symbol.Name == "score-timewise")
        XmlError("Timewise MusicXML is not supported; save it as partwise");
    else
        On(symbol, XmlStateScorePartwiseBegin, XmlStateScorePartwiseBegin);
}

// ---------------------------------------------------------------- the score level's steps

// The XML declaration, the document type and the score's root element.
void DocumentStart(const TSymbol& symbol) {
    switch (XmlState) {
    case XmlStateIdentifyUtf:
    case XmlStateBegin:
        // The XML declaration may be left out: a score may start with its
        // document type or its root element (comments are skipped before).
        if (Is(symbol, XmlStateVersion))
            XmlState = XmlStateVersion;
        else if (Is(symbol, XmlStateDocType))
            XmlState = XmlStateDocType;
        else if (symbol.Name.compare(0, 1, "?") == 0)
            XmlState = XmlStateBegin; // another processing instruction (a style sheet)
        else if (IsScoreRoot(symbol))
            ScoreRoot(symbol);
        else
            XmlError("No Xml Header found but \"" + symbol.Name + "\"");
        break;
    case XmlStateVersion:
        // A score without a document type declaration starts at once.
        if (Is(symbol, XmlStateDocType))
            XmlState = XmlStateDocType;
        else if (symbol.Name.compare(0, 1, "?") != 0)
            ScoreRoot(symbol);
        break;
    case XmlStateDocType: ScoreRoot(symbol); break;
    default: break;
    }
}

// The score's header: its work, movement and title, until the credits or
// the part list.
void ScoreHeader(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateScorePartwiseBegin:
    case XmlStateWorkEnd:
    case XmlStateMovementTitleEnd:
    case XmlStateTitleEnd:
    case XmlStateCreatorEnd:
        if (Is(symbol, XmlStateCreatorBegin)) {
            s.CreatorType = symbol.Type;
            XmlState = XmlStateCreatorBegin;
            break;
        }
        On(symbol, XmlStateCreditBegin, XmlStateCreditBegin) ||
            On(symbol, XmlStatePartListBegin, XmlStatePartListBegin) ||
            On(symbol, XmlStateWorkBegin, XmlStateWorkBegin) ||
            On(symbol, XmlStateMovementTitleBegin, XmlStateMovementTitleBegin) ||
            On(symbol, XmlStateTitleBegin, XmlStateTitleBegin);
        break;
    case XmlStateWorkBegin:
        // A work without a title ends as one with.
        On(symbol, XmlStateWorkTitleBegin, XmlStateWorkTitleBegin) || On(symbol, XmlStateWorkEnd, XmlStateWorkEnd);
        break;
    case XmlStateWorkTitleBegin: Take(symbol, XmlStateWorkTitleEnd, s.Title, XmlStateWorkTitleEnd); break;
    case XmlStateWorkTitleEnd: On(symbol, XmlStateWorkEnd, XmlStateWorkEnd); break;
    case XmlStateCreatorBegin:
        if (Is(symbol, XmlStateCreatorEnd)) {
            // The attribute's value as written, in either kind of quotes.
            const bool composer = s.CreatorType == "\"composer\"" || s.CreatorType == "'composer'";
            if (composer && s.Composer.empty())
                s.Composer = symbol.InfoBefore;
            XmlState = XmlStateCreatorEnd;
        }
        break;
    case XmlStateMovementTitleBegin:
    case XmlStateTitleBegin:
        // Each title element ends with its own end tag.
        if (Is(symbol, XmlState == XmlStateTitleBegin ? XmlStateTitleEnd : XmlStateMovementTitleEnd)) {
            if (s.Title.empty())
                s.Title = symbol.InfoBefore;
            XmlState = symbol.State;
        }
        break;
    default: break;
    }
}

// A credit's words, read to its end: the first title credit, the first
// composer credit and the first credit without a type that does not name
// the composer are kept for the title; each composer credit's words join the header's title.
void FinishCredit(TXmlStateData& s) {
    const std::string& words = s.CreditWords;
    if (s.CreditIsTitle && s.CreditTitle.empty())
        s.CreditTitle = words;
    if (s.CreditIsComposer) {
        if (s.Composer.empty())
            s.Composer = words;
        // Held to a few KB, however many credits follow: it is cut when written.
        if (s.ComposerCredits.size() < XmlSymbolTextMax)
            s.ComposerCredits += " / " + words;
    }
    if (!s.CreditHasType && s.FirstCredit.empty() && words != s.Composer)
        s.FirstCredit = words;
    if (!s.CreditHasType && !words.empty() && s.UntypedCredits.size() < XmlUntypedCreditsMax) {
        s.UntypedCredits.push_back(s.CreditPlace);
        s.UntypedCredits.back().Words = words;
    }
}

// The place and size of a credit's first words.
void PlaceCredit(TXmlStateData& s, const TSymbol& words) {
    if (s.CreditPlaced)
        return;
    s.CreditPlaced = true;
    auto number = [](const std::string& quoted) {
        const std::string text = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(v) ? v : 0.0;
    };
    // Font sizes by name, in points, as CSS reads them.
    static const struct {
        const char* Name;
        double Points;
    } named[] = {{"\"xx-small\"", 7}, {"\"x-small\"", 8},  {"\"small\"", 10},   {"\"medium\"", 12},
                 {"\"large\"", 14},   {"\"x-large\"", 18}, {"\"xx-large\"", 24}};
    s.CreditPlace.FontSize = number(words.FontSize);
    for (const auto& n : named)
        if (words.FontSize == n.Name)
            s.CreditPlace.FontSize = n.Points;
    s.CreditPlace.Y = number(words.DefaultY);
    s.CreditPlace.Right = words.Justify == "\"right\"";
}

// The credits: their types and words (a credit's words elements joined).
void Credits(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateCreditBegin:
        s.CreditHasType = s.CreditIsTitle = s.CreditIsComposer = false;
        s.CreditWords.clear();
        s.CreditPlace = {};
        s.CreditPlaced = false;
        if (Is(symbol, XmlStateCreditWordsBegin))
            PlaceCredit(s, symbol);
        // A credit without words (an image) ends as one with.
        On(symbol, XmlStateCreditWordsBegin, XmlStateCreditWordsBegin) ||
            On(symbol, XmlStateCreditTypeBegin, XmlStateCreditTypeBegin) ||
            On(symbol, XmlStateCreditEnd, XmlStateCreditEnd);
        break;
    case XmlStateCreditTypeBegin:
        if (Take(symbol, XmlStateCreditTypeEnd, s.CreditType, XmlStateCreditTypeEnd)) {
            s.CreditHasType = true;
            s.CreditIsTitle = s.CreditIsTitle || s.CreditType == "title";
            s.CreditIsComposer = s.CreditIsComposer || s.CreditType == "composer";
        }
        break;
    case XmlStateCreditTypeEnd:
        // A credit may have several types.
        if (Is(symbol, XmlStateCreditWordsBegin))
            PlaceCredit(s, symbol);
        if (!(On(symbol, XmlStateCreditWordsBegin, XmlStateCreditWordsBegin) ||
              On(symbol, XmlStateCreditEnd, XmlStateCreditEnd) ||
              On(symbol, XmlStateCreditTypeBegin, XmlStateCreditTypeBegin)))
            XmlError("CreditType end missing");
        break;
    case XmlStateCreditWordsBegin:
        if (Is(symbol, XmlStateCreditWordsEnd)) {
            if (s.CreditWords.size() < XmlSymbolTextMax)
                s.CreditWords += symbol.InfoBefore;
            XmlState = XmlStateCreditWordsEnd;
        }
        break;
    case XmlStateCreditWordsEnd:
        if (Is(symbol, XmlStateCreditEnd))
            FinishCredit(s);
        if (!(On(symbol, XmlStateCreditEnd, XmlStateCreditEnd) ||
              On(symbol, XmlStateCreditWordsBegin, XmlStateCreditWordsBegin)))
            XmlError("Credit end missing");
        break;
    default: break;
    }
}

// After a credit or the part list: another credit, a part list, or the
// first part.
void BeforeParts(const TSymbol& symbol) {
    if (Is(symbol, XmlStatePartBegin))
        PartStart(symbol.Id);
    else
        On(symbol, XmlStatePartListBegin, XmlStatePartListBegin) ||
            On(symbol, XmlStateCreditBegin, XmlStateCreditBegin);
}

// The part list: its score-parts.
void PartList(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStatePartListBegin:
        if (Is(symbol, XmlStateScorePartBegin)) {
            s.PartId = symbol.Id;
            s.HeaderPending = true;
            s.PartSequence = 0;
            s.Ending.clear();
            s.PreviousEnding.clear();
            NoteInfoClear();
            XmlState = XmlStateScorePartBegin;
        }
        break;
    case XmlStateScorePartEnd:
        if (Is(symbol, XmlStateScorePartBegin)) {
            s.PartId = symbol.Id;
            XmlState = XmlStateScorePartBegin;
        } else {
            On(symbol, XmlStatePartListEnd, XmlStatePartListEnd);
        }
        break;
    default: break;
    }
}

// A score-part: its name, then its score-instruments and midi-instruments.
void ScorePart(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateScorePartBegin:
        s.PartIndex = std::max(LookupPartId(s.PartId), 0);
        if (Is(symbol, XmlStateScorePartEnd))
            ScorePartEnd();
        else
            On(symbol, XmlStatePartNameBegin, XmlStatePartNameBegin);
        break;
    case XmlStatePartNameBegin:
        if (Is(symbol, XmlStatePartNameEnd)) {
            if (PartInTables(s.PartIndex)) {
                s.PartNames[s.PartIndex] = symbol.InfoBefore;
                s.PartNameRead[s.PartIndex] = true;
            }
            XmlState = XmlStatePartNameEnd;
        }
        break;
    case XmlStatePartNameEnd:
    case XmlStateScoreInstrumentEnd:
    case XmlStateMidiInstrumentEnd:
        if (symbol.Name == "/part-abbreviation" && PartInTables(s.PartIndex)) {
            s.PartAbbreviations[s.PartIndex] = symbol.InfoBefore;
        } else if (Is(symbol, XmlStateMidiInstrumentBegin)) {
            s.MidiInstrumentId = symbol.Id;
            s.Volume = 64;
            s.Pan = 64;
            // Each instrument has its own drum key, or none.
            if (PartInTables(s.PartIndex))
                s.PartUnpitched[s.PartIndex] = 0;
            XmlState = XmlStateMidiInstrumentBegin;
        } else if (Is(symbol, XmlStateScoreInstrumentBegin) && XmlState != XmlStateMidiInstrumentEnd) {
            s.ScoreInstrumentId = symbol.Id;
            XmlState = XmlStateScoreInstrumentBegin;
        } else if (Is(symbol, XmlStateScorePartEnd)) {
            ScorePartEnd();
        }
        break;
    default: break;
    }
}

// A score-instrument: its name.
void ScoreInstrument(const TSymbol& symbol) {
    switch (XmlState) {
    case XmlStateScoreInstrumentBegin:
    case XmlStateInstrumentNameEnd:
        if (Is(symbol, XmlStateScoreInstrumentEnd)) {
            RegisterScoreInstrument();
            if (XmlState != XmlStateError)
                XmlState = XmlStateScoreInstrumentEnd;
        } else {
            On(symbol, XmlStateInstrumentNameBegin, XmlStateInstrumentNameBegin);
        }
        break;
    case XmlStateInstrumentNameBegin:
        if (Is(symbol, XmlStateInstrumentNameEnd)) {
            S().InstrumentName = symbol.InfoBefore;
            XmlState = XmlStateInstrumentNameEnd;
        } else {
            XmlError("No \"/midi-program\"");
        }
        break;
    default: break;
    }
}

// A midi-instrument: which of its values comes next, or its end.
void MidiInstrument(const TSymbol& symbol) {
    if (Is(symbol, XmlStateMidiInstrumentEnd)) {
        RegisterMidiInstrument();
        if (XmlState != XmlStateError)
            XmlState = XmlStateMidiInstrumentEnd;
    } else {
        On(symbol, XmlStateMidiProgramBegin, XmlStateMidiProgramBegin) ||
            On(symbol, XmlStatePanBegin, XmlStatePanBegin) || On(symbol, XmlStateVolumeBegin, XmlStateVolumeBegin) ||
            On(symbol, XmlStateMidiChannelBegin, XmlStateMidiChannelBegin) ||
            On(symbol, XmlStateMidiUnpitchedBegin, XmlStateMidiUnpitchedBegin);
    }
}

// Inside a value element the next symbol must be its end tag: true when it
// is (the state moves on), else the report.
bool ValueEnds(const TSymbol& symbol, TXmlState end, const char* report) {
    if (On(symbol, end, end))
        return true;
    XmlError(report);
    return false;
}

// A value of a midi-instrument: program, channel, pan, volume, unpitched key.
void MidiInstrumentValue(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateMidiProgramBegin:
        if (ValueEnds(symbol, XmlStateMidiProgramEnd, "No \"/midi-program\"")) {
            const int64_t n = N(symbol);
            s.Program = uint8_t(n >= 1 && n <= 128 ? n - 1 : 0);
        }
        break;
    case XmlStateMidiChannelBegin:
        if (ValueEnds(symbol, XmlStateMidiChannelEnd, "No \"/midi-channel\"")) {
            int64_t c = N(symbol) - 1;
            if (c < 0 || c > 15)
                c = 15;
            if (PartInTables(s.PartIndex)) {
                s.PartChannel[s.PartIndex] = int32_t(c);
                s.PartChannelNamed[s.PartIndex] = true;
            }
            s.Channel = uint8_t(c);
        }
        break;
    case XmlStatePanBegin:
        if (ValueEnds(symbol, XmlStatePanEnd, "No \"/midi-program\""))
            s.Pan = uint8_t(std::clamp<int64_t>((N(symbol) + 90) * 127 / 180, 0, 127));
        break;
    case XmlStateVolumeBegin:
        if (ValueEnds(symbol, XmlStateVolumeEnd, "No \"/midi-program\""))
            s.Volume = uint8_t(std::clamp<int64_t>(N(symbol), 0, 127));
        break;
    case XmlStateMidiUnpitchedBegin:
        if (ValueEnds(symbol, XmlStateMidiUnpitchedEnd, "No \"/midi-program\"") && PartInTables(s.PartIndex))
            s.PartUnpitched[s.PartIndex] = int32_t(N(symbol));
        break;
    default: break;
    }
}

// A part's first measure tag, or the first after a jump to the part's start
// (no new header or track then).
void AfterPartStart(const TSymbol& symbol) {
    switch (XmlState) {
    case XmlStatePartBegin:
        SettlePartIndex();
        if (Is(symbol, XmlStateMeasureBegin) && XmlState != XmlStateError)
            FirstMeasure(symbol);
        break;
    case XmlStateRepeatPartBegin:
        if (Is(symbol, XmlStateMeasureBegin)) {
            MeasureTag(symbol);
            MeasureStarts();
        }
        break;
    default: break;
    }
}

// A measure's content: attributes, notes, directions, backups, forwards and
// barlines, until the measure's end tag.
void MeasureContent(const TSymbol& symbol) {
    switch (symbol.State) {
    case XmlStateAttributesBegin:
        // Every attributes is read, a second one right after the first too:
        // a transposition that changes there applies from there on.
        XmlState = XmlStateAttributesBegin;
        break;
    case XmlStateNoteBegin: XmlNoteStart(symbol); break;
    case XmlStateDirectionBegin:
    case XmlStateBackupBegin:
    case XmlStateForwardBegin:
    case XmlStateBarlineBegin: XmlState = symbol.State; break;
    case XmlStateMeasureEnd: XmlMeasureEndTag(); break;
    default: break;
    }
}

// Attributes: which of them comes next, and the divisions.
void Attributes(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (XmlState == XmlStateDivisionsBegin) {
        // A divisions value below 1 is no tick unit: the walker waits for
        // another one.
        if (Is(symbol, XmlStateDivisionsEnd) && N(symbol) >= 1) {
            s.Divisions = int32_t(N(symbol));
            XmlState = XmlStateDivisionsEnd;
        }
    } else if (Is(symbol, XmlStateTimeBegin)) {
        s.BeatsIndex = 0;
        XmlState = XmlStateTimeBegin;
    } else if (symbol.State == XmlStateBegin && (symbol.Name == "slash" || symbol.Name == "slash/")) {
        // A measure-style's slash notation: its notes are placeholders.
        if (symbol.Type == "\"start\"" || symbol.Type == "\"stop\"")
            s.SlashNotation = symbol.Type == "\"start\"";
    } else if (Is(symbol, XmlStateTransposeBegin)) {
        // A transposition replaces the one in force.
        s.Transpose = 0;
        s.TransposeDouble = false;
        XmlState = XmlStateTransposeBegin;
    } else {
        On(symbol, XmlStateDivisionsBegin, XmlStateDivisionsBegin) || On(symbol, XmlStateKeyBegin, XmlStateKeyBegin) ||
            On(symbol, XmlStateClefBegin, XmlStateClefBegin) ||
            On(symbol, XmlStateAttributesEnd, XmlStateAttributesEnd);
    }
}

// A key: its fifths and mode.
void Key(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateKeyBegin:
        On(symbol, XmlStateFifthsBegin, XmlStateFifthsBegin) || On(symbol, XmlStateKeyEnd, XmlStateKeyEnd);
        break;
    case XmlStateFifthsBegin: Take(symbol, XmlStateFifthsEnd, s.KeyFifths, XmlStateFifthsEnd); break;
    case XmlStateFifthsEnd:
        On(symbol, XmlStateModeBegin, XmlStateModeBegin) || On(symbol, XmlStateKeyEnd, XmlStateKeyEnd);
        break;
    case XmlStateModeBegin: Take(symbol, XmlStateModeEnd, s.KeyMode, XmlStateModeEnd); break;
    case XmlStateModeEnd: On(symbol, XmlStateKeyEnd, XmlStateKeyEnd); break;
    default: break;
    }
}

// A time: its beats and beat types, combined at its end.
void Time(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateTimeBegin:
    case XmlStateBeatTypeEnd:
        if (Is(symbol, XmlStateBeatsBegin)) {
            s.BeatsIndex = std::min(s.BeatsIndex + 1, XmlBeatsListMax);
            XmlState = XmlStateBeatsBegin;
        } else if (Is(symbol, XmlStateTimeEnd)) {
            if (XmlState == XmlStateBeatTypeEnd)
                ComputeTimeSignature(s);
            XmlState = XmlStateTimeEnd;
        }
        break;
    case XmlStateBeatsBegin:
        if (Is(symbol, XmlStateBeatsEnd)) {
            s.BeatsList[s.BeatsIndex] = AddToInt(symbol.InfoBefore);
            XmlState = XmlStateBeatsEnd;
        }
        break;
    case XmlStateBeatsEnd: On(symbol, XmlStateBeatTypeBegin, XmlStateBeatTypeBegin); break;
    case XmlStateBeatTypeBegin:
        if (Is(symbol, XmlStateBeatTypeEnd)) {
            s.BeatTypeList[s.BeatsIndex] = int32_t(N(symbol));
            XmlState = XmlStateBeatTypeEnd;
        }
        break;
    default: break;
    }
}

// A clef: its sign (a percussion clef changes how notes sound) and line.
void Clef(const TSymbol& symbol) {
    switch (XmlState) {
    case XmlStateClefBegin: On(symbol, XmlStateSignBegin, XmlStateSignBegin); break;
    case XmlStateSignBegin: Take(symbol, XmlStateSignEnd, S().ClefSign, XmlStateSignEnd); break;
    case XmlStateSignEnd:
        On(symbol, XmlStateLineBegin, XmlStateLineBegin) || On(symbol, XmlStateClefEnd, XmlStateClefEnd);
        break;
    case XmlStateLineBegin: On(symbol, XmlStateLineEnd, XmlStateLineEnd); break;
    case XmlStateLineEnd: On(symbol, XmlStateClefEnd, XmlStateClefEnd); break;
    default: break;
    }
}

// A transposition: its chromatic steps and its octave change (a tenor or
// guitar part written an octave above its sound has -1); it may double the
// part an octave below.
void Transposition(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateTransposeBegin:
    case XmlStateChromaticEnd:
    case XmlStateOctaveChangeEnd:
        if (Is(symbol, XmlStateDouble))
            s.TransposeDouble = true;
        else
            On(symbol, XmlStateChromaticBegin, XmlStateChromaticBegin) ||
                On(symbol, XmlStateOctaveChangeBegin, XmlStateOctaveChangeBegin) ||
                On(symbol, XmlStateTransposeEnd, XmlStateTransposeEnd);
        break;
    case XmlStateChromaticBegin:
        if (Is(symbol, XmlStateChromaticEnd)) {
            s.Transpose = int32_t(std::clamp<int64_t>(s.Transpose + N(symbol), -1000, 1000));
            XmlState = XmlStateChromaticEnd;
        }
        break;
    case XmlStateOctaveChangeBegin:
        if (Is(symbol, XmlStateOctaveChangeEnd)) {
            s.Transpose =
                int32_t(std::clamp<int64_t>(s.Transpose + 12 * std::clamp<int64_t>(N(symbol), -100, 100), -1000, 1000));
            XmlState = XmlStateOctaveChangeEnd;
        }
        break;
    default: break;
    }
}

// After a measure: the next measure starts where the furthest voice of this
// one ended, or the part ends.
void AfterMeasure(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (s.TimePosition > XmlSlotsMax - 1) {
        XmlTooManyTimeDivisions();
        return;
    }
    s.TimePosition = s.MeasureEnd;
    if (Is(symbol, XmlStateMeasureBegin)) {
        MeasureTag(symbol);
        if (symbol.Number == "\"1\"")
            AlignFirstMeasure();
        MeasureStarts();
    } else if (Is(symbol, XmlStatePartEnd)) {
        PartEndTag();
    }
}

// The states of the score, part and measure levels, by what they read.
constexpr TXmlSteps ScoreSteps = MakeXmlSteps({
    {DocumentStart, {XmlStateIdentifyUtf, XmlStateBegin, XmlStateVersion, XmlStateDocType}},
    {ScoreHeader,
     {XmlStateScorePartwiseBegin, XmlStateWorkEnd, XmlStateMovementTitleEnd, XmlStateTitleEnd, XmlStateWorkBegin,
      XmlStateWorkTitleBegin, XmlStateWorkTitleEnd, XmlStateMovementTitleBegin, XmlStateTitleBegin,
      XmlStateCreatorBegin, XmlStateCreatorEnd}},
    {Credits,
     {XmlStateCreditBegin, XmlStateCreditTypeBegin, XmlStateCreditTypeEnd, XmlStateCreditWordsBegin,
      XmlStateCreditWordsEnd}},
    {BeforeParts, {XmlStateCreditEnd, XmlStatePartListEnd}},
    {PartList, {XmlStatePartListBegin, XmlStateScorePartEnd}},
    {ScorePart,
     {XmlStateScorePartBegin, XmlStatePartNameBegin, XmlStatePartNameEnd, XmlStateScoreInstrumentEnd,
      XmlStateMidiInstrumentEnd}},
    {ScoreInstrument, {XmlStateScoreInstrumentBegin, XmlStateInstrumentNameEnd, XmlStateInstrumentNameBegin}},
    {MidiInstrument,
     {XmlStateMidiInstrumentBegin, XmlStateMidiProgramEnd, XmlStateMidiChannelEnd, XmlStatePanEnd, XmlStateVolumeEnd,
      XmlStateMidiUnpitchedEnd}},
    {MidiInstrumentValue,
     {XmlStateMidiProgramBegin, XmlStateMidiChannelBegin, XmlStatePanBegin, XmlStateVolumeBegin,
      XmlStateMidiUnpitchedBegin}},
    {AfterPartStart, {XmlStatePartBegin, XmlStateRepeatPartBegin}},
    {MeasureContent,
     {XmlStateMeasureBegin, XmlStateBackupEnd, XmlStateForwardEnd, XmlStateBarlineEnd, XmlStateDirectionEnd,
      XmlStateAttributesEnd}},
    {Attributes,
     {XmlStateAttributesBegin, XmlStateDivisionsEnd, XmlStateKeyEnd, XmlStateTimeEnd, XmlStateClefEnd,
      XmlStateTransposeEnd, XmlStateDivisionsBegin}},
    {Key, {XmlStateKeyBegin, XmlStateFifthsBegin, XmlStateFifthsEnd, XmlStateModeBegin, XmlStateModeEnd}},
    {Time, {XmlStateTimeBegin, XmlStateBeatTypeEnd, XmlStateBeatsBegin, XmlStateBeatsEnd, XmlStateBeatTypeBegin}},
    {Clef, {XmlStateClefBegin, XmlStateSignBegin, XmlStateSignEnd, XmlStateLineBegin, XmlStateLineEnd}},
    {Transposition,
     {XmlStateTransposeBegin, XmlStateChromaticEnd, XmlStateOctaveChangeEnd, XmlStateChromaticBegin,
      XmlStateOctaveChangeBegin}},
    {AfterMeasure, {XmlStateMeasureEnd}},
    {AfterPartReading, {XmlStatePartEnd}},
});

void ScoreStep(const TSymbol& symbol) {
    if (const TXmlStep step = XmlStepOf(ScoreSteps, XmlState))
        step(symbol);
}

// One run over the score: the image is written anew from its header.
void Run(const std::string& fileName) {
    TXmlStateData& s = S();
    s.Utf16BigEndian = s.Utf16LittleEndian = false;
    s.PartIndex = 0;
    s.PartSequence = 0;
    s.Grace = false;
    XmlOpenFile(fileName);
    s.CreditType.clear();
    s.IsChord = false;
    s.ErrorReported = false;
    s.TrackLengthPosition = -1; // no track open yet
    s.Title.clear();
    s.HeaderTitle.clear();
    s.CreditHasType = s.CreditIsTitle = s.CreditIsComposer = false;
    s.CreditWords.clear();
    s.CreditTitle.clear();
    s.FirstCredit.clear();
    s.UntypedCredits.clear();
    s.Composer.clear();
    s.ComposerCredits.clear();
    s.CreatorType.clear();
    s.PartId.clear();
    s.RitardandoTicks = 0;
    s.KeyFifths.clear();
    s.KeyMode.clear();
    s.TieStart = false;
    s.MeasureNumber = 0;
    s.Duration = 0;
    s.SlotLimit = s.PreReadSlotLimit;
    s.Divisions = 1;
    s.ActualNotes = s.NormalNotes = "4";
    for (int i = 0; i <= XmlPartsMax; ++i)
        s.PartNames[i] = "Channel" + IntToStr(i);
    s.Ending.clear();
    s.PreviousEnding.clear();
    s.InstrumentCount = 0;
    s.ScoreInstrumentCount = 0;
    s.VerseIncomplete = false;
    s.RepeatStart.Count = 1;
    XmlLineNumber = 1;

    const int64_t budget = WalkSymbolsBase + WalkSymbolsPerScoreSymbol * XmlScoreSymbols;
    const int64_t bytesBudget = WalkBytesBase + WalkBytesPerScoreByte * ScoreBytes;
    const int64_t bytesAtStart = XmlBytesRead;
    for (int64_t walked = 1;; ++walked) {
        if (walked + s.VelocitySlotsWritten / VelocitySlotsPerWalkedSymbol > budget ||
            XmlBytesRead - bytesAtStart > bytesBudget) {
            XmlError("The score specifies endless loop (Check Segno and Coda)");
            break;
        }
        const TSymbol symbol = NextSymbol();
        // A comment may stand anywhere and means nothing to the walk.
        if (symbol.State == XmlStateBegin && symbol.Name.compare(0, 3, "!--") == 0)
            continue;
        if (!XmlNoteStep(symbol))
            ScoreStep(symbol);
        if (symbol.State == XmlStateEnd || XmlState == XmlStateEnd || XmlState == XmlStateError)
            break;
    }
    if (XmlState != XmlStateEnd && XmlState != XmlStateError) {
        XmlError("Incorrect MusicXml file: Reading Xml file ended in state " + XmlStateTexts[XmlState] +
                 "(Expected XmlStateEnd)");
        SetSystemState(MidiNoFile);
        Errors = 1;
    }
    XmlMidiEnd(s, *Image);
    Image->ReadIndex = 0;
    XmlCloseFile();

    s.MaxPasses = 1;
    for (int32_t p = 0; p < s.PartCount && p <= XmlInstrumentsMax; ++p)
        s.MaxPasses = std::max(s.MaxPasses, s.PartPasses[p]);
    s.ConvertAgain = false;
    if (XmlState != XmlStateError)
        for (int32_t p = 0; p < s.PartCount && p <= XmlInstrumentsMax; ++p)
            if (s.PartPasses[p] != s.MaxPasses)
                s.ConvertAgain = true;
}

} // namespace

// ---------------------------------------------------------------- shared with the note level

int32_t LookupPartId(const std::string& id) {
    const TXmlStateData& s = S();
    for (int32_t i = std::min(s.PartCount, XmlPartsMax + 1) - 1; i >= 0; --i)
        if (s.PartIds[i] == id)
            return i;
    return -1;
}

int32_t LookupMidiInstrument(const std::string& id, int32_t part) {
    const TXmlStateData& s = S();
    for (int32_t i = std::min(s.InstrumentCount, XmlInstrumentsMax + 1) - 1; i >= 0; --i)
        if (s.InstrumentIds[i] == id && s.InstrumentPart[i] == part)
            return i;
    return -1;
}

void XmlNoteStart(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (!symbol.Vibrato.empty()) {
        const std::string& v = symbol.Vibrato;
        const size_t comma = v.find(',');
        s.Attribute = AttributeVibrato;
        s.AttributeValue1 = int32_t(StringToInt(v.substr(0, comma == std::string::npos ? comma : comma + 1)));
        s.AttributeValue2 = comma == std::string::npos ? 0 : int32_t(StringToInt(v.substr(comma)));
    }
    XmlState = XmlStateNoteBegin;
}

void XmlMeasureEndTag() {
    if (XmlBarlinesAtMeasureEnd())
        return;
    XmlFermataHold();
    XmlMeasureFinished();
    XmlRepeatsAtMeasureEnd();
    if (XmlState == XmlStateError)
        return;
    XmlState = XmlStateMeasureEnd;
    CheckSegnoCodaCapo();
}

void XmlMeasureStarted() {
    TXmlStateData& s = S();
    s.MeasureStartSlot = s.TimePosition;
    s.MeasureIndex = MeasureStepsIndexAt(GetFilePos(DataIn));
    s.MeasurePlayed = BelongsToPass(s);
}

void XmlMeasureFinished() {
    TXmlStateData& s = S();
    if (!s.MeasurePlayed)
        return;
    const int64_t length = MeasureStepsLength(s.MeasureIndex);
    if (length >= 0) {
        const int64_t end = s.MeasureStartSlot + length;
        if (end > XmlSlotsMax - 1) {
            XmlTooManyTimeDivisions();
            return;
        }
        s.MeasureEnd = std::max(s.MeasureEnd, end);
    }
    s.TimePosition = s.MeasureEnd;
    // The measure's mark, where it started: a measure that this pass leaves
    // out leaves no mark.
    if (s.MeasureNumber > 0 && s.MeasureStartSlot >= 0 && s.MeasureStartSlot <= XmlSlotsMax)
        NoteInfoSlot(s.MeasureStartSlot).Measure = s.MeasureNumber;
}

int64_t XmlGridTicks(const std::string& text) {
    const TXmlStateData& s = S();
    const int64_t ticks = int64_t(s.TicksPerQuarter) * StringToInt(text) / std::max(s.Divisions, 1);
    return std::clamp<int64_t>(ticks, 0, XmlSlotsMax);
}

void XmlTooManyTimeDivisions() { XmlError("Too many time divisions (notes) in " + FileName); }

} // namespace UnitXml

void ReadXmlToMidiFile(const std::string& fileName, TMidiData& midiData) {
    using namespace UnitXml;
    TXmlStateData& s = XmlStateData;
    Image = &midiData;
    // Nothing of an earlier conversion carries over into this one: no clef,
    // mark or pass count of another score.
    static const TXmlStateData fresh;
    s = fresh;
    CodaNoteNumber = 0;
    PickupSlotsMoved = 0;
    s.ConvertAgain = true;
    s.Microtones = false;
    s.MaxPasses = 0;
    XmlInit();
    const int64_t bytesBefore = XmlBytesRead;
    for (auto preRead : {PreReadXmlDivisions, PreReadXmlToMidiFile}) {
        s.Utf16BigEndian = s.Utf16LittleEndian = false;
        s.PartIndex = 0;
        s.PartSequence = 0;
        s.Grace = false;
        preRead(fileName);
    }
    ScoreBytes = (XmlBytesRead - bytesBefore) / 2; // each pre-read reads the whole score
    VerseCheckCount = 0;
    do {
        ++VerseCheckCount;
        if (s.ConvertAgain)
            Run(fileName);
    } while (VerseCheckCount < 2);
    Image = nullptr;
}

void ReadXmlBytesToMidiFile(const std::string& bytes, TMidiData& midiData) {
    UnitXml::XmlReadFromMemory(&bytes);
    ReadXmlToMidiFile(FileName, midiData);
    UnitXml::XmlReadFromMemory(nullptr);
}
