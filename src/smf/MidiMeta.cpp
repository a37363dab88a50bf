#include "MidiMeta.h"

#include <algorithm>

namespace {

// Whether a cue point's data is a measure number as the score converter
// writes it: three bytes, the first 0, then the number's high and low byte.
bool IsMeasureCuePoint(int64_t length, uint8_t first) { return length == 3 && first == 0; }

// The data bytes taken one by one as characters, read as UTF-8.
std::string MetaText(const TMidiData& image, int64_t length, int64_t position) {
    std::string text;
    text.reserve(size_t(std::max<int64_t>(length, 0)));
    for (int64_t i = 0; i < length; ++i)
        text += char(image.At(position + i));
    return AnsiToUnicodeString(text);
}

TMetaKind KindOf(int64_t type) {
    switch (type) {
    case 0x01: return TMetaKind::Text;
    case 0x03: return TMetaKind::TrackName;
    case 0x04: return TMetaKind::InstrumentName;
    case 0x05: return TMetaKind::Lyric;
    case 0x06: return TMetaKind::Marker;
    case 0x07: return TMetaKind::CueText;
    case 0x08: return TMetaKind::ProgramName;
    case 0x20: return TMetaKind::ChannelPrefix;
    case 0x2F: return TMetaKind::EndOfTrack;
    case 0x51: return TMetaKind::Tempo;
    case 0x58: return TMetaKind::TimeSignature;
    default: return TMetaKind::Other;
    }
}

} // namespace

TMetaEvent ReadMetaEvent(const TMidiData& image, int64_t type, int64_t length, int64_t position) {
    TMetaEvent meta;
    // Lengths the decoder did not consume are ignored whole, delta included.
    // (A length that wrapped below zero consumed nothing and holds no text.)
    if (length >= 65536) {
        meta.Kind = TMetaKind::Ignored;
        return meta;
    }
    meta.Kind = KindOf(type);
    if (type >= 0x01 && type <= 0x08)
        meta.Text = MetaText(image, length, position);
    switch (meta.Kind) {
    case TMetaKind::CueText:
        if (IsMeasureCuePoint(length, image.At(position))) {
            meta.Kind = TMetaKind::Measure;
            meta.Bytes[0] = image.At(position + 1);
            meta.Bytes[1] = image.At(position + 2);
        }
        break;
    case TMetaKind::ChannelPrefix: meta.Value = image.At(position) + 1; break;
    case TMetaKind::Tempo:
        meta.LengthAsWritten = length == 3;
        meta.Value =
            int64_t(image.At(position)) * 65536 + int64_t(image.At(position + 1)) * 256 + image.At(position + 2);
        break;
    case TMetaKind::TimeSignature:
        meta.Bytes[0] = image.At(position);
        meta.Bytes[1] = image.At(position + 1);
        break;
    default: break;
    }
    return meta;
}
