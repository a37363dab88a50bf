// Repeats, endings and jumps: how the walker plays a score's repeat structure
// out into one linear performance.
//
// Notes are never copied. The walker remembers marks (resumable reading
// positions in the score); when the music repeats or jumps it seeks the score
// to a mark, restores its state from it and reads the same stretch again.
// Time keeps running forward in the part's grid, so every pass lands after
// the one before.
#pragma once

#include "XmlStateData.h"
#include "XmlTokenizer.h"

namespace UnitXml {

// RepeatStack[RepeatCount] = info, then RepeatCount + 1. A stack that is
// full (99 repeats open at once) ends the conversion with a report.
void PushRepeat(const TRepeatInfo& info);
// The entry below RepeatCount, which becomes RepeatCount; RepeatLow follows
// it down. An empty stack gives RepeatStart unchanged.
TRepeatInfo PopRepeat();

// At a measure start (MeasureNumber set): records the segno and coda marks
// of the measure.
void SetSegnoCodaCapo();
// Right after a measure's end tag: takes the jumps of the measure (dal segno,
// to coda, da capo, fine), each at most as often as its counter allows. A
// jump whose target the score lacks (a dal segno without a segno, a to-coda
// without a coda) is reported once and left out.
void CheckSegnoCodaCapo();

// "repeat/" in a barline: a forward repeat opens a mark, a backward one goes
// back to it (as often as its times attribute says, twice without one) or
// closes it. A backward repeat without a forward repeat since the last
// finished repeat goes back to just after that repeat (or its last ending),
// or to the part's start when there is none; a repeat already taken is not
// taken again.
void XmlRepeatBarline(const TSymbol& symbol);
// "ending" start tag, and "ending/" empty element, in a barline.
void XmlEndingStart(const TSymbol& symbol);
void XmlEndingEmpty(const TSymbol& symbol);
// "/barline": an ending of this pass that ended in the barline without a
// backward repeat was a repeat's last ending: that repeat is finished.
void XmlBarlineEnd();
// At a measure's end tag: a repeat that finished in the measure is left (the
// enclosing one is current again), and a backward repeat without its own
// forward repeat goes back to here.
void XmlRepeatsAtMeasureEnd();
// At the part's end tag: an open forward repeat is closed by the part's
// end; true when that goes back and the part goes on.
bool XmlOpenRepeatAtPartEnd();
// A words direction holding "[SON]": back to the measure after the dal segno
// taken last, if there is one.
void XmlSegnoReturn();

// ---- the pre-read

// Forgets the barlines of an earlier score.
void XmlRepeatsPreReadStart();
// Every symbol of the second pre-read: each part's repeats and endings by
// measure (a part that does not write the score's endings or repeats in a
// measure follows the first part's there), the notes for the verses, and
// the pauses (fermatas, breath marks, caesuras) for the measures in step.
void XmlRepeatsPreRead(const TSymbol& symbol);
// A words direction that is a jump: "To Coda", "Fine", "D.S.", "D.C.", "D.C.
// al Fine", "D.S. al Fine", "D.S. al Coda", "D.C. al Coda", in any case and
// spacing, "Da Capo" and "Dal Segno" spelled out; adds its element to
// directions. False for other words.
bool XmlJumpWords(const std::string& text, TDirection& directions);

// ---- the walk

// At a measure's end tag, first: the score's ending stops and backward
// repeats that the part follows in the measure; true when one went back
// (the measure's end is then done).
bool XmlBarlinesAtMeasureEnd();

// The part start as the outermost repeat: the stack holds the part-start
// mark at entry 1; the counts and marks of segno, coda and fine start again.
void XmlRepeatsAtPartStart();
// A new reading of the part (verse pass): the stack starts again from the
// mark in force.
void XmlRepeatsAtVersePass();

// At "/measure" (or a backward repeat that leaves the measure): every pause
// of the score in the measure, whichever part writes it, holds this part at
// that moment, once.
void XmlFermataHold();

} // namespace UnitXml
