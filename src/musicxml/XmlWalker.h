// The score walker: a state machine over the score's symbols whose state is
// the kind of the last significant tag. ReadXmlToMidiFile (UnitXml.h) runs
// it; this header joins its two halves: the score, part and measure level
// (XmlWalker.cpp) and the note level: notes, lyrics, backups, forwards,
// barlines and directions (XmlNoteReading.cpp). Each half reads a symbol
// with the step of the current state's group, from a table from state to
// step (ScoreSteps, NoteSteps).
#pragma once

#include "XmlStateData.h"
#include "XmlTokenizer.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace UnitXml {

// ---- the walker's transitions

inline bool Is(const TSymbol& symbol, TXmlState kind) { return symbol.State == kind; }
// Moves to next when the symbol is of kind; true when it was.
inline bool On(const TSymbol& symbol, TXmlState kind, TXmlState next) {
    if (symbol.State != kind)
        return false;
    XmlState = next;
    return true;
}
// As On, and keeps the symbol's text (the content of the element its end
// tag closes) in field.
inline bool Take(const TSymbol& symbol, TXmlState kind, std::string& field, TXmlState next) {
    if (!On(symbol, kind, next))
        return false;
    field = symbol.InfoBefore;
    return true;
}

// ---- the walker's steps

// Reads one symbol in a state of one group of states (the part list, a
// note's pitch, a direction, ...) and sets the next state.
using TXmlStep = void (*)(const TSymbol& symbol);
// The step that reads each state; null for the states a table leaves to
// another level.
using TXmlSteps = std::array<TXmlStep, XmlStateCount>;
struct TXmlStepGroup {
    TXmlStep Step;
    std::initializer_list<TXmlState> States;
};
// A table of steps, from the groups and the states each reads. A state
// given to two groups does not compile where the table is constexpr.
constexpr TXmlSteps MakeXmlSteps(std::initializer_list<TXmlStepGroup> groups) {
    TXmlSteps steps{};
    for (const TXmlStepGroup& group : groups)
        for (const TXmlState state : group.States) {
            if (steps[size_t(state)] != nullptr)
                throw "a state is read by one group only";
            steps[size_t(state)] = group.Step;
        }
    return steps;
}
// The step of state in steps; null when the table does not read it.
inline TXmlStep XmlStepOf(const TXmlSteps& steps, TXmlState state) {
    const size_t i = size_t(state);
    return i < steps.size() ? steps[i] : nullptr;
}

// ---- shared by both levels

// Index of the last entry of PartIds (0 .. PartCount - 1) equal to id, -1
// when there is none.
int32_t LookupPartId(const std::string& id);
// Index of the last instrument entry whose id is id and whose part is part,
// -1 when there is none.
int32_t LookupMidiInstrument(const std::string& id, int32_t part);

// One step of the walker in a note-level state: acts on the symbol and sets
// the next state. False when XmlState is not a note-level state.
bool XmlNoteStep(const TSymbol& symbol);

// A "note" tag: a vibrato attribute ("cycles,depth") becomes the note's
// effect, and the walker enters the note.
void XmlNoteStart(const TSymbol& symbol);
// A measure's end tag: the fermata hold, the measure's end, then the jumps
// of the measure.
void XmlMeasureEndTag();
// A measure starts (or starts again, after a jump into it) at TimePosition:
// its grid slot, its number within the part, and whether this pass plays it.
void XmlMeasureStarted();
// The measure that started last has been read: it ends where the longest
// part ends it (or where its own furthest voice ended), TimePosition moves
// there, and its start gets its measure mark.
void XmlMeasureFinished();
// Grid ticks of a duration text in the divisions in force: TicksPerQuarter
// x n div Divisions, never below 0 and at most one past the grid's end.
int64_t XmlGridTicks(const std::string& text);
// The report for a time position beyond the grid.
void XmlTooManyTimeDivisions();

} // namespace UnitXml
