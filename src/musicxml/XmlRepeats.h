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
// to coda, da capo, fine), each at most as often as its counter allows.
void CheckSegnoCodaCapo();

// "repeat/" in a barline: a forward repeat opens a mark, a backward one goes
// back to it or closes it.
void XmlRepeatBarline(const TSymbol& symbol);
// "ending" start tag, and "ending/" empty element, in a barline.
void XmlEndingStart(const TSymbol& symbol);
void XmlEndingEmpty(const TSymbol& symbol);
// At the part's end tag: an open forward repeat is closed by the part's
// end; true when that goes back and the part goes on.
bool XmlOpenRepeatAtPartEnd();
// A words direction holding "[SON]": back to the measure after the dal segno
// taken last, if there is one.
void XmlSegnoReturn();

// The part start as the outermost repeat: the stack holds the part-start
// mark at entry 1; the counts and marks of segno, coda and fine start again.
void XmlRepeatsAtPartStart();
// A new reading of the part (verse pass): the stack starts again from the
// mark in force.
void XmlRepeatsAtVersePass();

// At "/measure": a part without a fermata in a measure where another part
// has one waits as long as that part holds it.
void XmlFermataHold();

} // namespace UnitXml
