// The two quick reads of a score before it is walked.
//
// Each opens the score, reads it symbol by symbol to its end without a state
// machine, and closes it again. The first learns the part ids and the grid
// tick (TicksPerQuarter, a common multiple of every divisions value); the
// second learns the jump directions and fermatas of every measure (those
// given as words, as signs and as <sound> attributes), the endings, swing,
// the start tempo, the default measure length, the coarsest grid tick that
// still holds every note exactly, each part's lyric lines and verse passes
// (XmlVerses.h) and every measure's length in every part (XmlMeasureSteps.h).
//
// Neither reports anything: a missing score reads as empty. Values the tables
// cannot hold (negative measure numbers, more than 129 parts) are
// left out; the grid tick stays exact whatever the note lengths are.
#pragma once

#include <cstdint>
#include <string>

namespace UnitXml {

// The 25 primes from 2 to 97, ascending.
extern const int32_t Prime[25];

// The symbols of the score, as the first read counted them.
extern int64_t XmlScoreSymbols;

// First read: PartIds, PartCount, Tempo, MaxBeats, MaxMeasureNumber,
// DivisionsChanges and TicksPerQuarter.
void PreReadXmlDivisions(const std::string& fileName);
// Second read: MeasureDirections, FermatInMeasureAll,
// VoltaDiscontinueInMeasure, CodaMeasure, CodaNoteNumber, HasRepeats, Swing,
// Microtones, MaxEnding, Tempo, TempoBase, TickValues, TickReduction and the
// reduced TicksPerQuarter and Divisions, Beats, BeatType, PreReadSlotLimit;
// PartMinVerse, PartVerses and MaxVerse; the measures' lengths.
void PreReadXmlToMidiFile(const std::string& fileName);

} // namespace UnitXml
