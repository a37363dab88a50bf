// The converter's Standard MIDI File writer: appends bytes and
// variable-length quantities to the song's image, writes the header chunk and
// the conductor track, and opens and closes the instrument tracks.
//
// The image is a format 1 file with 480 ticks per quarter note. Track 1 is the
// conductor track (setup events, title and tempo); every further track belongs
// to one instrument entry of the score. Between XmlMidiHeader and XmlMidiEnd
// exactly one track chunk is open, and TrackLengthPosition points at its
// length field. The image grows as it is written, up to its Limit (256 MB).
#pragma once

#include "XmlStateData.h"
#include "model/UnitMidiDefinitions.h"

#include <cstdint>
#include <string>

namespace UnitXml {

constexpr int XmlMidiTicksPerQuarter = 480;
constexpr size_t XmlMidiTextMax = 255; // texts carry a one-byte length

// Appends b at Length; once the image holds its Limit of bytes, reports
// "The file <FileName> is too big" and stores nothing.
void XmlMidiWriteByte(TMidiData& image, uint8_t b);
// Appends v as a variable-length quantity, most significant 7-bit group first.
// A negative v is a converter error (reported with an empty text).
void XmlMidiWriteValue(TMidiData& image, int64_t v);
// Appends 00 FF type len text: a meta event carrying a text, its length a
// variable-length quantity (two bytes from 128 on). A text longer than 255
// bytes is cut at a character boundary.
void XmlMidiWriteMetaText(TMidiData& image, uint8_t type, const std::string& text);
// The name a part's tracks carry for the strips and the lyrics tabs: its
// part-name, or its part-abbreviation when the name is longer than
// XmlPartLabelShort bytes and the score gives one; "" when the part has no
// name (its instruments' names stand in).
constexpr size_t XmlPartLabelShort = 20;
std::string XmlPartLabel(const TXmlStateData& state, int32_t part);
// text cut to at most 255 bytes without splitting a UTF-8 character.
std::string XmlMidiTextCut(const std::string& text);

// The smallest e >= 0 with 2^e >= a: the denominator exponent of a time
// signature (0 for every a <= 1).
int32_t Log2(int32_t a);

// Microseconds per quarter note for a tempo in quarter notes per minute:
// 60000000 div tempo, or 39999960 div tempo with swing (every beat stretched to
// three eighths). A tempo of 0 or less counts as 120; the value is held within
// the 24 bits of the tempo event.
int64_t XmlMidiTempoValue(int64_t tempo, bool swing);
// Appends 00 FF 51 03 t2 t1 t0: the tempo event for XmlMidiTempoValue.
void XmlMidiWriteTempo(TMidiData& image, int64_t tempo, bool swing);
// Appends 00 FF 58 04 beats Log2(beatType) 18 08: a time signature (beats
// beyond 255 wrap).
void XmlMidiWriteTimeSignature(TMidiData& image, int32_t beats, int32_t beatType);
// Appends 00 FF 59 02 fifths 00: a major key signature (fifths below 0 are
// flats, written as a signed byte; more than seven count as seven).
void XmlMidiWriteKeySignature(TMidiData& image, int64_t fifths);

// Starts a new image (Length 0): the header chunk announcing
// InstrumentCount + 1 tracks, and the conductor track with the title
// (HeaderTitle, copied from Title), the setup events and the tempo. The
// conductor track stays open.
void XmlMidiHeader(TXmlStateData& state, TMidiData& image);
// Closes the open track and opens the track of instrument entry PartSequence
// of part PartIndex: program, the part's instrument names, time signature,
// key, pan, volume and effect depths. Sets NoteChannel.
void XmlMidiChangeTrack(TXmlStateData& state, TMidiData& image);
// Closes the open track; the header then announces the tracks written.
void XmlMidiEnd(TXmlStateData& state, TMidiData& image);

} // namespace UnitXml
