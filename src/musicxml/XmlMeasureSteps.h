// Measures in step: measure n starts at the same moment in every part.
//
// Each part's measures are read one after another into its own grid, so a
// part whose measure is shorter than another part's (a short bar, a cadenza
// written out in one part, two whole rests in a 4/4 bar) would drift from the
// others. The pre-read therefore measures every measure of every part; the
// walk then ends each measure at its start plus the length of the longest
// part in that measure. A shorter part waits in silence; no note of a longer
// measure moves into the next one.
//
// The longest part decides, not the time signature: a measure that every
// part writes short (a pickup, the bar before a repeat sign that completes
// it, a free cadenza bar) stays short, and a measure that some part writes
// longer than the signature keeps all its notes. Only scores whose parts keep
// time signatures of different lengths in the same measure (polymeter) are
// left as they are: there the parts' measures do not line up by design.
//
// Measures are known by where they start in the score (the byte position
// after their start tag), and numbered per part in file order, so repeats,
// jumps and verse passes find the same measure again.
#pragma once

#include <cstdint>
#include <vector>

namespace UnitXml {

// ---- the pre-read

// Forgets the measures of an earlier score.
void MeasureStepsStart();
// A part starts: its measures are numbered from 0 again.
void MeasureStepsPart();
// A measure starts at position (after its start tag).
void MeasureStepsMeasure(int64_t position);
// A time signature of the current part: numerator / denominator whole notes
// a measure. A measure is compared with the other parts' under the one in
// force at its end.
void MeasureStepsTime(int64_t numerator, int64_t denominator);
// The notes, backups and forwards of the measure, in grid ticks of the
// first read: time moves on (a note or forward) or back (a backup).
void MeasureStepsAdvance(int64_t ticks);
void MeasureStepsBack(int64_t ticks);
// A pause (a fermata, a breath mark, a caesura) where the current note of
// the measure ends, or where a barline stands: every part holds at that
// moment of the measure, once.
void MeasureStepsPause();
// The longest part of each measure, in ticks divided by reduction and then
// multiplied by factor (the walk's grid ticks).
void MeasureStepsFinish(int64_t reduction, int64_t factor);

// ---- the walk

// The measure (0-based, within its part) that holds position; -1 when none.
int64_t MeasureStepsIndexAt(int64_t position);
// The length of measure index in grid ticks: the longest part's; -1 when the
// measures are not aligned (polymeter, an unknown measure).
int64_t MeasureStepsLength(int64_t index);
// The moments of measure index, in grid ticks from its start, where some
// part pauses (ascending, each once).
const std::vector<int64_t>& MeasureStepsPauses(int64_t index);

} // namespace UnitXml
