// Notes into the time grid: the key of a step/octave/alter, microtones, the
// three note routines the walker calls when a note ends, the time signature,
// and the rules by which dynamics, wedges and notations become slot data and
// state flags.
//
// Nothing is written to the image here; NoteInfoWrite turns the filled grid
// into events once the part has been read.
#pragma once

#include "XmlStateData.h"
#include "XmlStates.h"

#include <cstdint>
#include <string>

namespace UnitXml {

// Last usable grid position: a note ending there still has an end slot.
constexpr int64_t XmlTimePositionMax = XmlSlotsMax - 1;

// (octave + 1) * 12 + base + the integer part of alter, for a step "A".."G"
// and an octave "0".."9" (AlterStringToInt, in XmlNumbers.h, gives the
// fraction). Otherwise reports "Note value<step>/<octave>Pitch
// is missing" (empty step) or "...Pitch is outside range" and gives 0.
int32_t NoteToMidiPitch(const std::string& step, const std::string& octave, const std::string& alter);

// A sounding note of the track's instrument ends: its key goes into the grid
// (chord members at the chord's start, the same key from another voice
// extended or absorbed, ties, arpeggios, grace runs, lyrics, tempo, effects)
// and time advances. A key that falls outside 0..127 after transposition and
// the microtone adjustment is dropped: the note takes its time but sounds
// nothing. So is a note of no length, which would otherwise sound on until
// the key's next note-off.
void XmlMidiNoteOn(TXmlStateData& state);
// A rest ends: a fermata on it delays the next note; time advances.
void XmlMidiNotePause(TXmlStateData& state);
// A note of another instrument of the same part ends: time advances.
void XmlMidiNoNote(TXmlStateData& state);
// Combines the beats/beat-type pairs of a time element: 3/8 and 2/4 give 7/8;
// no pair, or a beat type 0, gives 4/4.
void ComputeTimeSignature(TXmlStateData& state);

// ---------------------------------------------------------------- expression rules the walker applies

// The velocity of a dynamics mark (XmlStateDynamicsP .. XmlStateDynamicsSF),
// or -1 for any other symbol.
int32_t DynamicsVelocity(TXmlState mark);
// Gives every slot from DynamicTime to TimePosition the velocity in force.
void XmlVelocityFill(TXmlStateData& state);
// A dynamics mark of the given velocity at TimePosition.
void XmlDynamicsMark(TXmlStateData& state, int32_t velocity);
// A wedge of the given type, quotes included: "\"crescendo\"",
// "\"diminuendo\"" or "\"stop\"" (a ramp towards the target); others do nothing.
void XmlWedge(TXmlStateData& state, const std::string& type);
// A notation symbol of the current note: sets the note's flags and its
// attribute. text is the character data before the symbol (the vibrato's
// cycles at "/vibrato", the bend's amount at "/bend-alter").
void XmlNotation(TXmlStateData& state, TXmlState symbol, const std::string& text);
// The bend of a bend-alter text in 1/32 semitone, within -63..63.
int32_t BendAlterValue(const std::string& text);

} // namespace UnitXml
