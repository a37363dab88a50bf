#include "XmlMidiWriter.h"

#include "UnitXml.h"
#include "XmlTokenizer.h"

#include <algorithm>
#include <initializer_list>

namespace UnitXml {

namespace {

void WriteBytes(TMidiData& image, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        XmlMidiWriteByte(image, b);
}

// Channel numbers and data bytes of channel messages stay in their ranges, so
// no value can turn into a status byte.
uint8_t ChannelBits(int64_t c) { return uint8_t(c & 0x0F); }
uint8_t DataByte(int64_t v) { return uint8_t(v & 0x7F); }

// The tables hold 129 instrument tracks (pan and volume per entry) and 129
// parts; the header's track count is one byte.
bool TracksFitTables(const TXmlStateData& state) {
    return state.InstrumentCount >= 0 && state.InstrumentCount <= XmlInstrumentTracksMax + 1 &&
           state.ScoreInstrumentCount >= 0 && state.ScoreInstrumentCount <= XmlInstrumentsMax + 1 &&
           state.PartSequence >= 0 && state.PartSequence <= XmlInstrumentTracksMax && state.PartIndex >= 0 &&
           state.PartIndex <= XmlPartsMax;
}

void ReportTooManyTracks(TXmlStateData& state) {
    XmlError("The score has more instruments than can be written: at most " + IntToStr(XmlInstrumentTracksMax + 1) +
             " instrument tracks");
    state.TrackLengthPosition = -1; // no track open
}

// Ends the open track chunk and writes its length into the chunk's length
// field. Nothing is open when TrackLengthPosition is negative; a length field
// the image could not hold is left alone.
void CloseTrack(TXmlStateData& state, TMidiData& image) {
    const int64_t position = state.TrackLengthPosition;
    if (position < 0)
        return;
    WriteBytes(image, {0x00, 0xFF, 0x2F, 0x00});
    if (position + 4 > image.Length)
        return;
    const int64_t length = image.Length - position - 4;
    for (int k = 0; k < 4; ++k)
        image.Data[position + k] = uint8_t(length >> (8 * (3 - k)));
}

// Track chunks opened since the header was written.
int32_t TracksOpened = 0;

// "MTrk" and a length field to be filled when the chunk is closed.
void OpenTrack(TXmlStateData& state, TMidiData& image, uint8_t placeholderByte2) {
    ++TracksOpened;
    WriteBytes(image, {'M', 'T', 'r', 'k'});
    state.TrackLengthPosition = int32_t(image.Length);
    WriteBytes(image, {0x00, 0x00, placeholderByte2, 0x00});
}

} // namespace

void XmlMidiWriteByte(TMidiData& image, uint8_t b) {
    if (image.Length >= image.Limit) {
        XmlError("The file " + FileName + " is too big");
        return;
    }
    image.Append(b);
}

void XmlMidiWriteValue(TMidiData& image, int64_t v) {
    if (v < 0) {
        XmlError("");
        return;
    }
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v > 0);
    while (n > 1)
        XmlMidiWriteByte(image, groups[--n] | 0x80);
    XmlMidiWriteByte(image, groups[0]);
}

std::string XmlMidiTextCut(const std::string& text) {
    if (text.size() <= XmlMidiTextMax)
        return text;
    size_t end = XmlMidiTextMax;
    // Back up over continuation bytes (10xxxxxx) to the start of the
    // character that does not fit.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void XmlMidiWriteMetaText(TMidiData& image, uint8_t type, const std::string& text) {
    const std::string cut = XmlMidiTextCut(text);
    // The length is a variable-length quantity like every meta length: a
    // single byte above 127 would be read as the start of a longer one.
    WriteBytes(image, {0x00, 0xFF, type});
    XmlMidiWriteValue(image, int64_t(cut.size()));
    for (char c : cut)
        XmlMidiWriteByte(image, uint8_t(c));
}

int64_t XmlMidiTempoValue(int64_t tempo, bool swing) {
    const int64_t quarter = (swing ? 39999960 : 60000000) / (tempo > 0 ? tempo : 120);
    return std::clamp<int64_t>(quarter, 1, 0xFFFFFF);
}

void XmlMidiWriteTempo(TMidiData& image, int64_t tempo, bool swing) {
    const int64_t t = XmlMidiTempoValue(tempo, swing);
    WriteBytes(image, {0x00, 0xFF, 0x51, 0x03, uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)});
}

void XmlMidiWriteTimeSignature(TMidiData& image, int32_t beats, int32_t beatType) {
    WriteBytes(image, {0x00, 0xFF, 0x58, 0x04, uint8_t(beats), uint8_t(Log2(beatType)), 0x18, 0x08});
}

void XmlMidiWriteKeySignature(TMidiData& image, int64_t fifths) {
    // A key signature holds at most seven sharps or flats.
    fifths = std::clamp<int64_t>(fifths, -7, 7);
    WriteBytes(image, {0x00, 0xFF, 0x59, 0x02, uint8_t(int8_t(fifths)), 0x00});
}

int32_t Log2(int32_t a) {
    int32_t e = 0;
    for (int64_t power = 1; power < a; power *= 2)
        ++e;
    return e;
}

void XmlMidiHeader(TXmlStateData& state, TMidiData& image) {
    image.Clear();
    if (!TracksFitTables(state)) {
        ReportTooManyTracks(state);
        return;
    }
    const uint8_t tracks = uint8_t(state.InstrumentCount + 1);
    WriteBytes(image, {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, tracks, 0x01, 0xE0});
    TracksOpened = 0;

    OpenTrack(state, image, 0x01);
    state.HeaderTitle = state.Title;
    XmlMidiWriteMetaText(image, 0x08, state.HeaderTitle);
    XmlMidiWriteTimeSignature(image, 6, 4);
    XmlMidiWriteKeySignature(image, 3); // three sharps
    XmlMidiWriteTempo(image, state.Tempo, state.Swing);
    for (uint8_t c = 0; c < 16; ++c)
        WriteBytes(image, {0x00, uint8_t(0xC0 + c), 0x00}); // program 0 everywhere
    WriteBytes(image, {0x00, 0xB0, 0x00, 0x00,              // bank select 0
                       0x02, 0xB0, 0x07, 0x64,              // volume 100
                       0x02, 0x0A, 0x40,                    // pan 64
                       0x02, 0x5B, 0x1E,                    // effect depth 91
                       0x02, 0x5D, 0x1E});                  // effect depth 93
}

std::string XmlPartLabel(const TXmlStateData& state, int32_t part) {
    if (part < 0 || part > XmlPartsMax || !state.PartNameRead[part])
        return "";
    auto trimmed = [](const std::string& text) {
        const size_t first = text.find_first_not_of(" \t");
        return first == std::string::npos ? std::string()
                                          : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    };
    const std::string name = trimmed(state.PartNames[part]);
    const std::string abbreviation = trimmed(state.PartAbbreviations[part]);
    return name.size() > XmlPartLabelShort && !abbreviation.empty() ? abbreviation : name;
}

void XmlMidiChangeTrack(TXmlStateData& state, TMidiData& image) {
    CloseTrack(state, image);
    if (!TracksFitTables(state)) {
        ReportTooManyTracks(state);
        return;
    }
    OpenTrack(state, image, 0x00);

    const int32_t part = state.PartIndex;
    const int32_t entry = std::max(state.ReadingEntry, 0);
    state.NoteChannel = ChannelBits(state.PartChannel[part]);
    uint8_t& silent = state.ChannelVolumeZero[state.NoteChannel & 0x0F];
    const bool volumeZero = entry <= XmlInstrumentTracksMax && state.InstrumentVolume[entry] == 0;
    silent = volumeZero && silent != 2 ? 1 : 2;
    WriteBytes(image, {0x00, uint8_t(0xC0 + ChannelBits(state.InstrumentChannel[entry])),
                       DataByte(state.InstrumentProgram[entry])});

    // Every instrument entry of the part is named in each of its tracks: by
    // the part's name where the score gives one (the strips and the lyrics
    // tabs show it), else by the instrument's. The instruments of a part of
    // several keep their own names, but a drum kit (channel 10) is named
    // after its part.
    const std::string label = XmlPartLabel(state, part);
    int32_t entries = 0;
    for (int32_t i = 0; i < state.InstrumentCount; ++i)
        entries += state.InstrumentPart[i] == part ? 1 : 0;
    bool named = false;
    for (int32_t i = 0; i < state.InstrumentCount; ++i) {
        if (state.InstrumentPart[i] != part)
            continue;
        WriteBytes(image, {0x00, 0xFF, 0x20, 0x01, ChannelBits(state.InstrumentChannel[i])});
        const bool byPart = !label.empty() && (entries == 1 || state.InstrumentChannel[i] == 9);
        for (int32_t j = 0; j < state.ScoreInstrumentCount; ++j) {
            if (state.ScoreInstrumentIds[j] != state.InstrumentIds[i])
                continue;
            XmlMidiWriteMetaText(image, 0x03, byPart ? label : state.ScoreInstrumentNames[j]);
            named = true;
        }
    }
    if (!named)
        for (int32_t j = 0; j < state.ScoreInstrumentCount; ++j)
            if (state.ScoreInstrumentPart[j] == part) {
                WriteBytes(image, {0x00, 0xFF, 0x20, 0x01, ChannelBits(j)});
                XmlMidiWriteMetaText(image, 0x03, state.ScoreInstrumentNames[j]);
                named = true;
            }
    // A part without instruments of its own is named by its part name.
    if (!named && !label.empty()) {
        WriteBytes(image, {0x00, 0xFF, 0x20, 0x01, ChannelBits(state.NoteChannel)});
        XmlMidiWriteMetaText(image, 0x03, label);
    }

    XmlMidiWriteTimeSignature(image, state.Beats, state.BeatType);
    XmlMidiWriteKeySignature(image, 0); // C major; the real key follows with the notes
    const uint8_t control = uint8_t(0xB0 + state.NoteChannel);
    WriteBytes(image, {0x00, control, 0x0A, DataByte(state.InstrumentPan[entry]), // pan
                       0x00, control, 0x07, 0x64,                                 // volume 100
                       0x02, 0x5B, 0x1E,                                          // effect depth 91
                       0x02, 0x5D, 0x1E});                                        // effect depth 93
}

void XmlMidiEnd(TXmlStateData& state, TMidiData& image) {
    CloseTrack(state, image);
    // The header announces the tracks that were written: a part the part
    // list did not name has a track too.
    if (image.Length >= 14 && image.Data[0] == 'M' && image.Data[1] == 'T' && image.Data[2] == 'h' &&
        image.Data[3] == 'd') {
        image.Data[10] = uint8_t(TracksOpened >> 8);
        image.Data[11] = uint8_t(TracksOpened);
    }
}

} // namespace UnitXml

bool XmlChannelStartsSilent(int channel) {
    return channel >= 1 && channel <= 16 && UnitXml::XmlStateData.ChannelVolumeZero[channel - 1] == 1;
}
