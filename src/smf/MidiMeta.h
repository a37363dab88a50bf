// Meta events (status 0xFF): what one says, read from its data bytes.
//
// The decoder (MidiFileReader.h) reads a meta event's type and length, asks
// ReadMetaEvent what the event says and acts on the answer: its tempo, metre,
// names, texts and the end of its track. Reading changes nothing; it knows
// the image only.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <cstdint>
#include <string>

enum class TMetaKind {
    Ignored,        // a length the decoder did not consume: ignored whole, its delta included
    Other,          // nothing the song keeps (sequence number, key signature, SMPTE offset, port,
                    // sequencer-specific, ...): only its ticks count
    Text,           // 0x01; a karaoke song's lyrics and "@" header lines
    TrackName,      // 0x03
    InstrumentName, // 0x04
    Lyric,          // 0x05
    Marker,         // 0x06
    CueText,        // 0x07, a cue point that is a text ("Chorus", "Take 2")
    Measure,        // 0x07, a measure number as the score converter writes it
    ProgramName,    // 0x08
    ChannelPrefix,  // 0x20
    EndOfTrack,     // 0x2F
    Tempo,          // 0x51
    TimeSignature   // 0x58
};

struct TMetaEvent {
    TMetaKind Kind = TMetaKind::Other;
    // The text of types 0x01..0x08, in UTF-8: a UTF-8 text stays as it is, a
    // single-byte one is read as Windows-1252.
    std::string Text;
    // Tempo: microseconds per quarter note. Channel prefix: the channel,
    // its data byte + 1 (1..256: the byte is not checked).
    int64_t Value = 0;
    // Measure: the number's high and low byte. Time signature: the
    // numerator and the denominator's power of two.
    uint8_t Bytes[2] = {};
    // Tempo: the event has the three data bytes it should.
    bool LengthAsWritten = true;
};

// The meta event of the given type whose length is length and whose data
// starts at position in image. Data bytes are read within the image only.
TMetaEvent ReadMetaEvent(const TMidiData& image, int64_t type, int64_t length, int64_t position);
