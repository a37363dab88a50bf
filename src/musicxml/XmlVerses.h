// Lyric lines and verse passes.
//
// A part is played once per verse of the whole song: each pass sings its
// line. Lines are numbered per part, from the part's lowest line. A line is a
// verse of the whole song when, outside repeated sections, it carries at
// least half as many syllables as the fullest line of its part; a sparse line
// (a few numbered syllables among hundreds) and a line that stands only under
// repeated sections (the second text of a repeat) add no pass. A line under
// a repeated section is sung on that pass of the repeat instead.
//
// The pre-read counts the syllables (VersesStart .. VersesFinish); the walker
// then asks which line a lyric sings and how many passes its part makes.
// Parts are known by where they start in the score (the byte position after
// their start tag), so the order of the part list does not matter.
#pragma once

#include "XmlStateData.h"

#include <cstdint>
#include <string>

namespace UnitXml {

// The line number a lyric's number attribute names (quotes included): its
// last run of digits ("part3verse1" is line 1), 1 without a number; 1..255.
// 0 when the text holds no digits: such a name gets a line of its part's own.
int32_t LyricLineNumber(const std::string& number);

// ---- the pre-read

// Forgets the parts of an earlier score.
void VersesStart();
// A part starts at position (after its start tag); it is the n-th part of
// the score (1-based, in file order).
void VersesPart(int64_t position);
// A forward or backward repeat in a barline, an ending that starts or ends:
// what comes between a forward (or the last finished repeat) and a backward
// repeat, and inside an ending, stands under a repeated section.
void VersesForwardRepeat();
void VersesBackwardRepeat();
void VersesEnding(bool open);
// A note of the current part starts (its syllables follow).
void VersesNote();
// One syllable (a lyric with text) of the current part's line number.
void VersesSyllable(const std::string& number);
// The lines and passes of every part: PartMinVerse and PartVerses of each
// part (1-based, file order) and MaxVerse, the most passes of any part.
// A name without digits gets the line after the part's highest numbered one
// (in the order the names first occur).
void VersesFinish(TXmlStateData& state);

// ---- the walk

// The part (1-based, file order) that starts at position; 0 when none does.
int32_t VersesPartAt(int64_t position);
// The reading of the note being read (XmlStateData.NoteIndex) on which a
// lyric of that part is sung: outside repeated sections, verse pass k sings
// the part's k-th verse line; under a repeated section line n (counted from
// the part's lowest line) is sung on the note's n-th reading.
int32_t VersesLine(int32_t part, const std::string& number);
// The forward or backward repeat (the position after its tag) opens or
// closes a section that holds the part's verses: each verse pass reads it
// once, as that pass of the repeat (its endings are the verses').
bool VersesRepeatHoldsTheVerses(int32_t part, int64_t repeat);

} // namespace UnitXml
