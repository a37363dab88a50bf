#include "MidiFileReader.h"

#include "model/MidiWindow.h"

#include <algorithm>

void TMidiFileReader::HandleMetaEvent(int64_t delta, int64_t metaType, int64_t metaLength, int64_t position) {
    // Lengths the decoder did not consume are ignored whole, delta included.
    // (A length that wrapped below zero consumed nothing and holds no text.)
    if (metaLength >= 65536)
        return;
    std::string text;
    text.reserve(size_t(std::max<int64_t>(metaLength, 0)));
    for (int64_t i = 0; i < metaLength; ++i)
        text += char(MidiData.At(position + i));
    const bool format0 = MidiData.Header.Format == 0;
    // Every text the song shows is UTF-8 from here on: UTF-8 texts stay as
    // they are, single-byte ones are read as Windows-1252.
    if (metaType >= 0x01 && metaType <= 0x08)
        text = AnsiToUnicodeString(text);

    switch (metaType) {
    case 0x03: // track name
        PendingDelta += delta;
        if (format0) {
            Gui().SetCaption(text);
            break;
        }
        if (CurrentTrack == 1)
            Gui().SetCaption(text);
        MidiData.TrackName = text;
        // The track's name, for the lyrics window's tabs too.
        MidiTrackNames[CurrentTrack] = MidiData.TrackName;
        if (CurrentChannel >= 1)
            Channel(CurrentChannel, CurrentTrack, MidiData.TrackName);
        break;
    case 0x04: // instrument name
        PendingDelta += delta;
        if (CurrentChannel < 0 || CurrentChannel > 15)
            break;
        if (!format0) {
            if (!InstrumentText.empty())
                InstrumentText += ' ';
            InstrumentText += text;
            Gui().SetCaption(InstrumentText);
            if (CurrentChannel != 0)
                Channel(CurrentChannel, CurrentTrack, "");
        } else if (CurrentChannel != 0) {
            Channel(CurrentChannel, CurrentTrack, text);
        }
        break;
    case 0x01: // text: in a karaoke song, its lyrics and header lines
        PendingDelta += delta;
        if (text.empty() || text[0] != '@') {
            if (Karaoke)
                AddSongText(text);
            break;
        }
        // "@" lines hold the karaoke header: the first "@T" line is the
        // song's title.
        KaraokeSeen = true;
        if (Karaoke && text.compare(0, 2, "@T") == 0 && !KaraokeTitled) {
            KaraokeTitled = true;
            Gui().SetCaption(text.substr(2));
        }
        break;
    case 0x05: // lyric
        PendingDelta += delta;
        AddSongText(text);
        break;
    case 0x06: // marker
        PendingDelta += delta;
        Gui().SetCaption(text);
        break;
    case 0x07: // cue point: a measure number written by the score converter, else a text
        PendingDelta += delta;
        if (!IsMeasureCuePoint(metaLength, MidiData.At(position))) {
            if (CuePoints.size() < CuePointsMax)
                CuePoints.push_back({CurrentTrack - 1, TrackTick, text});
            break;
        }
        ToEventData(PendingDelta, MidiTextIndexIn, 0, InternalEventMeasure, MidiData.At(position + 1),
                    MidiData.At(position + 2));
        PendingDelta = 0;
        break;
    case 0x08: // program name
        PendingDelta += delta;
        Gui().SetCaption(text);
        break;
    case 0x20: // channel prefix
        PendingDelta += delta;
        CurrentChannel = MidiData.At(position) + 1;
        break;
    case 0x2F: // end of track
        TrackEnded = true;
        break;
    case 0x51: { // set tempo
        PendingDelta += delta;
        if (SmpteTiming)
            break; // SMPTE time runs by the frame, whatever the tempo
        Assert(metaLength == 3, "Channel prefix wrong length");
        if (MidiTempoIndex < 1 || MidiTempoIndex >= MidiTempoSlots) {
            CapacityExceeded("The song has too many tempo changes (more than " + IntToStr(MidiTempoSlots - 1) +
                             ")");
            break;
        }
        MidiTempo = int64_t(MidiData.At(position)) * 65536 + int64_t(MidiData.At(position + 1)) * 256 +
                    MidiData.At(position + 2);
        MidiTempos[MidiTempoIndex] = MidiTempo;
        ToEventData(PendingDelta, MidiTextIndexIn, 0, InternalEventTempo, uint8_t(MidiTempoIndex), 0);
        PendingDelta = 0;
        ++MidiTempoIndex;
        break;
    }
    case 0x58: // time signature
        PendingDelta += delta;
        MidiTimeSignatureUpper = MidiData.At(position);
        MidiTimeSignatureLowerExp = MidiData.At(position + 1);
        MidiTimeSignatureLower = PowerOfTwo(MidiTimeSignatureLowerExp);
        break;
    default: // key signature, SMPTE offset, sequence number, plain texts, port, sequencer-specific, ...
        PendingDelta += delta;
        break;
    }
}

void TMidiFileReader::AddSongText(const std::string& text) {
    if (MidiTextIndexIn < 1 || MidiTextIndexIn > MidiTextsMax) {
        CapacityExceeded("The song has too many lyric texts (more than " + IntToStr(MidiTextsMax) + ")");
        return;
    }
    MidiTexts[MidiTextIndexIn] = text;
    MidiTextsTrack[MidiTextIndexIn] = CurrentTrack - 1;
    MidiTextsTick[MidiTextIndexIn] = TrackTick;
    ++MidiTextIndexIn;
    Gui().SetTextMenuItemVisible(true);
    MidiVisible = true;
}

