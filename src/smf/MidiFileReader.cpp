#include "MidiFileReader.h"

#include "MidiMeta.h"
#include "model/ChannelStrip.h"
#include "model/LoadReports.h"
#include "model/MidiWindow.h"

#include <algorithm>
#include <utility>

// ---------------------------------------------------------------- decoder

namespace {

// Four printable ASCII characters: the id of some chunk, known or not.
bool IsChunkId(int64_t id) {
    // The four bytes are tested from the lowest up; the order does not matter, as one byte outside
    // 0x20..0x7E is enough to refuse the id.
    for (int k = 0; k < 4; ++k) {
        const int64_t c = (id >> (8 * k)) & 0xFF;
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// A variable-length number read byte by byte with next. Unsigned arithmetic:
// an endless run of continuation bytes wraps instead of overflowing.
template <typename TNext> [[gnu::always_inline]] inline int64_t VariableLength(TNext&& next) {
    uint64_t v = 0;
    uint8_t b;
    do {
        b = next();
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    return int64_t(v);
}

// The name of a channel's event that names nothing.
const std::string NoName;

// The tables are mapped this many entries ahead of the decoder: a step for
// each block of entries instead of a page fault for every page.
constexpr int32_t PrefaultEntries = 16384;

// The length up to which a strip's caption takes the names of the tracks
// that play on its channel.
constexpr size_t CaptionNamesMax = 4096;

// Entry i of a table: appended when it is the one after the last, as the
// decoder fills a table.
template <typename T> [[gnu::always_inline]] inline void Put(TGrowingTable<T>& table, int32_t i, const T& value) {
    if (size_t(i) == table.size())
        table.push_back(value);
    else
        table[i] = value;
}

// Entry i of a table triple (events, their deltas, their text numbers): the
// play table's or the staging table's. Their pages are mapped a block ahead.
[[gnu::always_inline]] inline void PutEntry(TGrowingTable<TMidiShortMessage>& events, TGrowingTable<int64_t>& deltas,
                                            TGrowingTable<int64_t>& texts, int32_t i, const TMidiShortMessage& event,
                                            int64_t delta, int64_t textNumber) {
    if (i % PrefaultEntries == 0) {
        events.Prefault(size_t(i), PrefaultEntries);
        deltas.Prefault(size_t(i), PrefaultEntries);
        texts.Prefault(size_t(i), PrefaultEntries);
    }
    Put(events, i, event);
    Put(deltas, i, delta);
    Put(texts, i, textNumber);
}

} // namespace

void TMidiFileReader::DecodeImage() {
    Song().MidiData.ReadIndex = 0;
    MidiState = MidiStart;
    SmpteTiming = false;
    ReadFileMidiTrackHeader();
    // The tracks the header announces, each read by its chunk's length;
    // chunks of other kinds are skipped. Bytes after the last track are not
    // read.
    int64_t tracks = 0;
    while (!Stopped && tracks < Song().MidiData.Header.NumberOfTracks &&
           Song().MidiData.ReadIndex < Song().MidiData.Length) {
        const int64_t at = Song().MidiData.ReadIndex;
        const int64_t id = ReadBytes(4);
        const int64_t length = ReadBytes(4);
        if (id != ChunkIdMTrk && IsChunkId(id)) {
            SkipBytes(length);
            continue;
        }
        if (id != ChunkIdMTrk) {
            // No chunk at all: the first one is reported and read as a
            // track; after a track, the tracks have ended.
            if (tracks > 0)
                break;
            Assert(false, "Track header was not found");
            Song().MidiData.ReadIndex = at + 8;
        }
        Song().MidiData.Track.ChunkId = id;
        Song().MidiData.Track.ChunkLength = length;
        ReadFileMidiTrack(id == ChunkIdMTrk ? length : -1);
        ++tracks;
    }
    // A file without any track chunk holds no song.
    Assert(tracks > 0 || Stopped, "Track header was not found");
    if (SmpteTiming) {
        Song().Setup.Tempo = SmpteTempo;
        Song().Setup.CycleStartTempo = SmpteTempo;
    }
    MidiState = MidiStop;
}

void TMidiFileReader::SkipBytes(int64_t n) {
    // Lengths come from the file and may be anything: compared, not added.
    if (n > 0)
        Song().MidiData.ReadIndex = n < Song().MidiData.Length - Song().MidiData.ReadIndex
                                        ? Song().MidiData.ReadIndex + n
                                        : Song().MidiData.Length;
}

uint8_t TMidiFileReader::DataRead() {
    TMidiData& image = Song().MidiData;
    const uint8_t b = image.At(image.ReadIndex);
    ++image.ReadIndex;
    if (image.ReadIndex >= image.Length) {
        MidiState = MidiStop;
        SubState = MidiSubStop;
    }
    return b;
}

// The most significant byte comes first: the two bytes 01 E0 give 1 * 256 + 224 = 480.
int64_t TMidiFileReader::ReadBytes(int n) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 256 + DataRead();
    return v;
}

int64_t TMidiFileReader::ReadVarBytes() {
    return VariableLength([this] { return DataRead(); });
}

void TMidiFileReader::Assert(bool condition, const std::string& text) {
    if (condition)
        return;
    SetSystemState(MidiError);
    if (LoadErrors() == 0) {
        ErrorMessage("Error Message", "Assert Failed: " + text);
        FileName.clear();
        SetSystemState(MidiNoFile);
    }
}

void TMidiFileReader::TakeLoadRequests() {
    const int64_t length = Song().MidiData.Length;
    // After the file's read (the first tenth), before the merge.
    LoadProgress(length > 0 ? 0.1 + 0.8 * double(Song().MidiData.ReadIndex) / double(length) : 0);
    if (LoadCancelled()) {
        Stopped = true;
        MidiState = MidiStop;
        SubState = MidiSubStop;
    }
}

// Entries stored before the limit was hit stay in the tables; Stopped keeps the loops from
// decoding further.
void TMidiFileReader::CapacityExceeded(const std::string& text) {
    Assert(false, text);
    Stopped = true;
    MidiState = MidiStop;
    SubState = MidiSubStop;
}

void TMidiFileReader::ReadFileMidiTrackHeader() {
    Song().MidiData.Header.ChunkId = ReadBytes(4);
    Assert(Song().MidiData.Header.ChunkId == ChunkIdMThd, "Header not found (" + FileName + "(" +
                                                              IntToStr(Song().MidiData.Length) +
                                                              ") is not a correct Midi file nor MusicXml file)");
    Song().MidiData.Header.ChunkLength = ReadBytes(4);
    const int64_t end = Song().MidiData.ReadIndex + Song().MidiData.Header.ChunkLength;
    Song().MidiData.Header.Format = ReadBytes(2);
    Song().MidiData.Header.NumberOfTracks = ReadBytes(2);
    Song().MidiData.Header.Division = ReadBytes(2);
    Song().MidiDivision = Song().MidiData.Header.Division;
    if (Song().MidiData.Header.Division & 0x8000) {
        // SMPTE time: frames per second (24, 25, 29 for 29.97 drop-frame,
        // 30) and ticks per frame. A quarter becomes one second of that many
        // ticks, or 30 frames (1.001001 s) at 29.97; the song's tempo events
        // do not count.
        const int64_t frames = -int64_t(int8_t(Song().MidiData.Header.Division >> 8));
        const int64_t perFrame = std::max<int64_t>(Song().MidiData.Header.Division & 0xFF, 1);
        SmpteTiming = true;
        SmpteTempo = frames == 29 ? 1001001 : 1000000;
        Song().MidiDivision = (frames == 29 ? 30 : std::max<int64_t>(frames, 1)) * perFrame;
    }
    // A longer header is read by its length.
    if (Song().MidiData.Header.ChunkLength > 6 && end <= Song().MidiData.Length)
        Song().MidiData.ReadIndex = end;
    if (!Stopped)
        MidiState = MidiTrackHeader;
}

void TMidiFileReader::ReadFileMidiTrack(int64_t length) {
    // A track ends at its end-of-track event or at its chunk's end. A length
    // that runs past the image is plainly wrong: then the track ends at its
    // end-of-track event alone.
    const int64_t end = Song().MidiData.ReadIndex + length;
    const bool bounded = length >= 0 && end <= Song().MidiData.Length;
    TrackTick = 0;
    TrackEnded = false;
    OpenSysEx = 0;
    SubState = MidiSubStart;
    for (uint32_t n = 1; !TrackEnded && !Stopped && Song().MidiData.ReadIndex < Song().MidiData.Length &&
                         (!bounded || Song().MidiData.ReadIndex < end);
         ++n) {
        DecodeEvent();
        if ((n & 0x3FFF) == 0)
            TakeLoadRequests();
    }
    CloseOpenSysEx();
    if (bounded)
        Song().MidiData.ReadIndex = end;
    if (!Stopped)
        NextTrack();
    if (!Stopped)
        MidiState = MidiEnd;
}

void TMidiFileReader::NextTrack() {
    PendingDelta = 0;
    TrackTick = 0;
    Assert(CurrentTrack < MidiTracksMax, "Midi file has too many tracks(" + IntToStr(CurrentTrack) + ")");
    const bool tooManyTracks = CurrentTrack >= MidiTracksMax;
    if (!tooManyTracks)
        ++CurrentTrack;
    Song().MidiData.TrackName.clear();
    TrackNameKept = false;
    CurrentChannel = -1;
    const int32_t t = CurrentTrack;
    const int32_t start = Song().MidiEventIndexChannelInLast[t - 1];
    Song().MidiEventIndexChannelInStart[t] = start;
    Song().MidiEventIndexChannelOutStart[t] = start;
    Song().MidiEventIndexChannelOutLast[t] = start;
    Song().MidiEventIndexChannelInLast[t] = start;
    Song().MidiTrackCount = std::max(Song().MidiTrackCount, t);
    if (tooManyTracks) {
        Stopped = true;
        MidiState = MidiStop;
        SubState = MidiSubStop;
    }
}

void TMidiFileReader::DecodeEvent() {
    // The event's bytes are read at a local position, which goes back to the
    // image (reaching its end stops the decode, as DataRead does) before
    // anything else reads it: every byte of a song passes through here.
    TMidiData& image = Song().MidiData;
    const uint8_t* const data = image.Data.data();
    const uint64_t limit = std::min<uint64_t>(uint64_t(std::max<int64_t>(image.Length, 0)), image.Data.size());
    int64_t at = image.ReadIndex;
    const auto next = [&]() -> uint8_t {
        const uint64_t i = uint64_t(at++);
        return i < limit ? data[i] : 0; // 0 before the start and past the end
    };
    const auto commit = [&] {
        image.ReadIndex = at;
        if (at >= image.Length) [[unlikely]] {
            MidiState = MidiStop;
            SubState = MidiSubStop;
        }
    };

    EventPosition = at;
    int64_t delta = VariableLength(next);
    const uint8_t status = next();
    if (delta >= 2147483647) [[unlikely]] {
        commit();
        Assert(false, "Incorrect Midi file");
    }
    if (delta < 0 || delta >= 2147483647)
        delta = 0;
    // The decoder alone writes the song's length while it reads.
    Song().Setup.DeltaTotalIn += delta;
    TrackTick += delta;

    const int32_t statusChannel = (status & 15) + 1;
    auto enter = [&](uint8_t b0, uint8_t b1, uint8_t b2) {
        PendingDelta += delta;
        ToEventData(PendingDelta, Song().MidiTextIndexIn, b0, b1, b2, 0);
        PendingDelta = 0;
    };

    if (status >= 0x80 && status != 0xF0 && status != 0xF7 && status != 0xFF) {
        RunningStatus = status;
        LastChannelStatus = status;
    }

    if (status >= 0x80 && status <= 0x9F) {
        CurrentChannel = statusChannel;
        EventPosition = at;
        const uint8_t key = next();
        const uint8_t velocity = next();
        commit();
        if (status >= 0x90)
            Channel(CurrentChannel, CurrentTrack, NoName);
        enter(status, key, velocity);
    } else if ((status >= 0xA0 && status <= 0xAF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2) {
        CurrentChannel = statusChannel;
        const uint8_t d1 = next();
        EventPosition = at;
        const uint8_t d2 = next();
        commit();
        if (image.Header.Format == 1) {
            Channel(CurrentChannel, CurrentTrack, image.TrackName);
            // The track's name, once: copied again for every event of a
            // track with a long name, it made a load as slow as the name
            // was long.
            if (!image.TrackName.empty() && !TrackNameKept) {
                Song().MidiTrackNames[CurrentTrack] = image.TrackName;
                TrackNameKept = true;
            }
        }
        enter(status, d1, d2);
    } else if (status >= 0xB0 && status <= 0xBF) {
        CurrentChannel = statusChannel;
        const uint8_t controller = next();
        EventPosition = at;
        const uint8_t value = next();
        commit();
        if (image.Header.Format == 1)
            Channel(CurrentChannel, CurrentTrack, image.TrackName);
        if (controller == 10)
            PanHandling(CurrentChannel, value);
        enter(status, controller, value);
    } else if (status >= 0xC0 && status <= 0xCF) {
        CurrentChannel = statusChannel;
        Song().Setup.ProgramSet[CurrentChannel] = true;
        EventPosition = at;
        const uint8_t program = next();
        commit();
        if (image.Header.Format == 1 && !image.TrackName.empty())
            Channel(CurrentChannel, CurrentTrack, image.TrackName);
        enter(status, program, 0);
        Song().Setup.InstrumentOrg[CurrentChannel] = program;
    } else if ((status >= 0xD0 && status <= 0xDF) || status == 0xF1 || status == 0xF3) {
        CurrentChannel = statusChannel;
        Song().Setup.ProgramSet[CurrentChannel] = true;
        EventPosition = at;
        const uint8_t d1 = next();
        commit();
        enter(status, d1, 0);
    } else if ((status >= 0xF4 && status <= 0xF6) || (status >= 0xF8 && status <= 0xFE)) {
        commit();
        CurrentChannel = statusChannel;
        Song().Setup.ProgramSet[CurrentChannel] = true;
        EventPosition = at;
        enter(status, 0, 0);
    } else if (status == 0xF0 || status == 0xF7) {
        commit();
        // Running status ends with a SysEx or escape event.
        SysExEvent(delta, status);
        RunningStatus = LastChannelStatus = 0;
    } else if (status == 0xFF) {
        commit();
        // A meta event is no MIDI message: the running status goes on
        // after it, whatever its type.
        uint8_t type = 0;
        const int64_t length = ReadTypedData(type);
        HandleMetaEvent(delta, type, length, EventPosition);
    } else {
        // Running status: the byte just read is the first data byte.
        const uint8_t d1 = status;
        const int64_t rs = RunningStatus;
        if (rs >= 0x80 && rs <= 0x9F) {
            EventPosition = at - 1;
            const uint8_t velocity = next();
            commit();
            CurrentChannel = int32_t(LastChannelStatus & 15) + 1;
            if (rs >= 0x90) {
                Channel(CurrentChannel, CurrentTrack, NoName);
                enter(uint8_t(LastChannelStatus), d1, velocity);
            } else {
                enter(uint8_t(rs), d1, velocity);
            }
        } else if ((rs >= 0xA0 && rs <= 0xBF) || (rs >= 0xE0 && rs <= 0xEF) || rs == 0xF2) {
            EventPosition = at;
            const uint8_t d2 = next();
            commit();
            if (rs >= 0xB0 && rs <= 0xBF && d1 == 10)
                PanHandling(CurrentChannel, d2);
            enter(uint8_t(rs), d1, d2);
        } else if (rs >= 0xC0 && rs <= 0xCF) {
            commit();
            enter(uint8_t(rs), d1, 0);
            if (CurrentChannel >= 1 && CurrentChannel <= MidiChannels)
                Song().Setup.InstrumentOrg[CurrentChannel] = d1;
        } else if ((rs >= 0xD0 && rs <= 0xDF) || rs == 0xF1 || rs == 0xF3) {
            commit();
            enter(uint8_t(rs), d1, 0);
        } else {
            commit();
            // Its ticks still count towards the next entry.
            PendingDelta += delta;
            Assert(d1 == 0, "An unsupported event was encounted = " + IntToHex(d1, 1));
        }
    }
}

// ---------------------------------------------------------------- SysEx

// A SysEx event (F0 <length> <bytes>) holds a message, its leading F0
// implied; when its bytes do not end with F7, the message is split, and the
// escape events (F7 <length> <bytes>) that follow on its track continue it
// up to the packet that ends with F7. The whole message sounds at the time
// of its first packet. An escape that continues nothing holds bytes to be
// sent as they stand: the SysEx messages among them (F0 ... F7) are kept,
// and one that runs to the packet's end is continued by the next packets;
// other bytes (real-time, song position, time code) are nothing the
// synthesizer takes, and only their ticks count. Bytes after a message's F7
// in the same event are read the same way.
void TMidiFileReader::SysExEvent(int64_t delta, uint8_t status) {
    const int64_t length = ReadVarBytes();
    EventPosition = Song().MidiData.ReadIndex;
    const int64_t available = std::clamp<int64_t>(
        std::min<int64_t>(Song().MidiData.Length, int64_t(Song().MidiData.Data.size())) - Song().MidiData.ReadIndex, 0,
        MidiDataLimit);
    const int64_t take = length < 0 || available == 0 ? 0 : std::min(length, available);
    std::string bytes(take > 0 ? reinterpret_cast<const char*>(Song().MidiData.Data.data() + Song().MidiData.ReadIndex)
                               : "",
                      size_t(take));
    SkipBytes(length);
    size_t from = 0;
    if (status == 0xF0) {
        CloseOpenSysEx();
        bytes.insert(bytes.begin(), '\xF0');
    } else if (OpenSysEx != 0) {
        const size_t end = bytes.find('\xF7');
        const bool extended = ExtendSysEx(OpenSysEx, bytes.substr(0, end == std::string::npos ? end : end + 1));
        if (!extended || end == std::string::npos) {
            if (!extended)
                CloseOpenSysEx();
            PendingDelta += delta;
            return;
        }
        OpenSysEx = 0;
        from = end + 1;
    }
    if (!AddSysExIn(bytes, from, delta))
        PendingDelta += delta;
}

bool TMidiFileReader::AddSysExIn(const std::string& bytes, size_t from, int64_t delta) {
    bool entered = false;
    for (size_t start = bytes.find('\xF0', from); start != std::string::npos && !Stopped;
         start = bytes.find('\xF0', start + 1)) {
        const size_t end = bytes.find('\xF7', start);
        // F0 F7 holds nothing to send.
        if (end == start + 1) {
            start = end;
            continue;
        }
        const uint32_t n =
            AddSysEx(entered ? 0 : delta, bytes.substr(start, end == std::string::npos ? end : end - start + 1));
        entered = entered || n != 0;
        if (end == std::string::npos) {
            OpenSysEx = n;
            break;
        }
        start = end;
    }
    return entered;
}

uint32_t TMidiFileReader::AddSysEx(int64_t delta, const std::string& message) {
    if (Song().MidiSysEx.size() > MidiSysExMax) {
        CapacityExceeded("The song has too many SysEx messages (more than " + IntToStr(MidiSysExMax) + ")");
        return 0;
    }
    if (message.size() > MidiSysExBytesMax - SysExBytes) {
        CapacityExceeded("The song's SysEx messages are too long (more than " + IntToStr(MidiSysExBytesMax) +
                         " bytes)");
        return 0;
    }
    const uint32_t n = uint32_t(Song().MidiSysEx.size());
    Song().MidiSysEx.push_back(message);
    Song().MidiSysExTrack.resize(Song().MidiSysEx.size());
    Song().MidiSysExTrack[n] = CurrentTrack - 1;
    SysExBytes += message.size();
    const TMidiShortMessage ev = MakeSysExEvent(n);
    PendingDelta += delta;
    ToEventData(PendingDelta, Song().MidiTextIndexIn, ev.Bytes[0], ev.Bytes[1], ev.Bytes[2], ev.Bytes[3]);
    PendingDelta = 0;
    return n;
}

bool TMidiFileReader::ExtendSysEx(uint32_t number, const std::string& bytes) {
    if (number == 0 || number >= Song().MidiSysEx.size())
        return false;
    if (bytes.size() > MidiSysExBytesMax - SysExBytes) {
        CapacityExceeded("The song's SysEx messages are too long (more than " + IntToStr(MidiSysExBytesMax) +
                         " bytes)");
        return false;
    }
    Song().MidiSysEx[number] += bytes;
    SysExBytes += bytes.size();
    return true;
}

void TMidiFileReader::CloseOpenSysEx() {
    if (OpenSysEx != 0 && OpenSysEx < Song().MidiSysEx.size()) {
        Song().MidiSysEx[OpenSysEx] += '\xF7';
        ++SysExBytes;
    }
    OpenSysEx = 0;
}

int64_t TMidiFileReader::ReadTypedData(uint8_t& type) {
    type = DataRead();
    const int64_t length = ReadVarBytes();
    EventPosition = Song().MidiData.ReadIndex;
    SkipBytes(length);
    return length;
}

void TMidiFileReader::PanHandling(int32_t c, uint8_t value) {
    if (c < 1 || c > MidiChannels)
        return;
    // (A fresh song's pans are the song's own: the user sets none while it
    // loads.)
    TChannelStrip& strip = Song().Setup.Strips[c];
    strip.PanEnabled = true;
    strip.Pan = value;
}

// ---------------------------------------------------------------- meta events

void TMidiFileReader::HandleMetaEvent(int64_t delta, int64_t metaType, int64_t metaLength, int64_t position) {
    const TMetaEvent meta = ReadMetaEvent(Song().MidiData, metaType, metaLength, position);
    if (meta.Kind == TMetaKind::Ignored)
        return;
    if (meta.Kind == TMetaKind::EndOfTrack) {
        // Its delta is not carried into the next track.
        TrackEnded = true;
        return;
    }
    PendingDelta += delta;
    switch (meta.Kind) {
    case TMetaKind::TrackName: NameTrack(meta.Text); break;
    case TMetaKind::InstrumentName: NameInstrument(meta.Text); break;
    case TMetaKind::Text: KaraokeText(meta.Text); break;
    case TMetaKind::Lyric: AddSongText(meta.Text); break;
    case TMetaKind::Marker:
    case TMetaKind::ProgramName: LoadShown().SetCaption(meta.Text); break;
    case TMetaKind::CueText: Song().CuePoints.push_back({CurrentTrack - 1, TrackTick, meta.Text}); break;
    case TMetaKind::Measure:
        ToEventData(PendingDelta, Song().MidiTextIndexIn, 0, InternalEventMeasure, meta.Bytes[0], meta.Bytes[1]);
        PendingDelta = 0;
        break;
    case TMetaKind::ChannelPrefix: CurrentChannel = int32_t(meta.Value); break;
    case TMetaKind::Tempo: SetTempo(meta.Value, meta.LengthAsWritten); break;
    case TMetaKind::TimeSignature:
        Song().MidiTimeSignatureUpper = meta.Bytes[0];
        Song().MidiTimeSignatureLowerExp = meta.Bytes[1];
        Song().MidiTimeSignatureLower = PowerOfTwo(Song().MidiTimeSignatureLowerExp);
        break;
    default: break;
    }
}

void TMidiFileReader::NameTrack(const std::string& name) {
    if (Song().MidiData.Header.Format == 0) {
        LoadShown().SetCaption(name);
        return;
    }
    if (CurrentTrack == 1)
        LoadShown().SetCaption(name);
    Song().MidiData.TrackName = name;
    // The track's name, for the lyrics window's tabs too.
    Song().MidiTrackNames[CurrentTrack] = Song().MidiData.TrackName;
    TrackNameKept = true;
    if (CurrentChannel >= 1)
        Channel(CurrentChannel, CurrentTrack, Song().MidiData.TrackName);
}

void TMidiFileReader::NameInstrument(const std::string& name) {
    if (CurrentChannel < 0 || CurrentChannel > 15)
        return;
    if (Song().MidiData.Header.Format != 0) {
        if (!InstrumentText.empty())
            InstrumentText += ' ';
        InstrumentText += name;
        LoadShown().SetCaption(InstrumentText);
        if (CurrentChannel != 0)
            Channel(CurrentChannel, CurrentTrack, "");
    } else if (CurrentChannel != 0) {
        Channel(CurrentChannel, CurrentTrack, name);
    }
}

// A text event: in a karaoke song, its lyrics and header lines.
void TMidiFileReader::KaraokeText(const std::string& text) {
    if (text.empty() || text[0] != '@') {
        if (Karaoke)
            AddSongText(text);
        return;
    }
    // "@" lines hold the karaoke header: the first "@T" line is the song's
    // title.
    KaraokeSeen = true;
    if (Karaoke && text.compare(0, 2, "@T") == 0 && !KaraokeTitled) {
        KaraokeTitled = true;
        LoadShown().SetCaption(text.substr(2));
    }
}

void TMidiFileReader::SetTempo(int64_t microseconds, bool lengthAsWritten) {
    if (SmpteTiming)
        return; // SMPTE time runs by the frame, whatever the tempo
    Assert(lengthAsWritten, "Channel prefix wrong length");
    TSong& song = Song();
    // Each tempo change has a slot of its own while there are slots left;
    // after that a change names the slot of an earlier one of the same tempo.
    uint32_t slot = 0;
    if (song.MidiTempoIndex >= 1 && song.MidiTempoIndex <= MidiTempoSlotsMax) {
        slot = uint32_t(song.MidiTempoIndex++);
        song.MidiTempos[slot] = microseconds;
    } else {
        if (TempoSlots.empty())
            for (uint32_t s = MidiTempoSlotsMax; s >= 1; --s)
                TempoSlots[std::as_const(song.MidiTempos)[s]] = s;
        const auto known = TempoSlots.find(microseconds);
        if (known == TempoSlots.end()) {
            CapacityExceeded("The song has too many different tempos (more than " + IntToStr(MidiTempoSlotsMax) + ")");
            return;
        }
        slot = known->second;
    }
    song.Setup.Tempo = microseconds;
    const TMidiShortMessage tempo = MakeTempoEvent(slot);
    ToEventData(PendingDelta, song.MidiTextIndexIn, tempo.Bytes[0], tempo.Bytes[1], tempo.Bytes[2], tempo.Bytes[3]);
    PendingDelta = 0;
}

void TMidiFileReader::AddSongText(const std::string& text) {
    if (Song().MidiTextIndexIn < 1 || Song().MidiTextIndexIn == INT32_MAX) {
        CapacityExceeded("The song has too many lyric texts (more than " + IntToStr(INT32_MAX - 1) + ")");
        return;
    }
    TSong& song = Song();
    const int32_t k = song.MidiTextIndexIn;
    if (size_t(k) >= song.MidiTexts.capacity()) {
        // The texts' tables grow by doubling, weighed against the memory
        // as the event tables are (a text and its track, tick, line and
        // position).
        constexpr int64_t BytesPerText = int64_t(sizeof(std::string)) + 4 + 3 * 8;
        const int64_t wanted = std::max<int64_t>(1024, int64_t(k) * 2);
        const int64_t memory = MachineMemory();
        if (memory > 0 && wanted * BytesPerText +
                                  int64_t(song.MidiEvents.capacity() + song.MidiEventsNew.capacity()) * 20 +
                                  int64_t(song.MidiData.Data.capacity()) >
                              memory / 2) {
            CapacityExceeded("The song has too many lyric texts for this computer's memory (more than " +
                             IntToStr(k - 1) + "): its tables would need more than half of the memory");
            return;
        }
        song.MidiTexts.reserve(size_t(wanted));
        song.MidiTextsTrack.reserve(size_t(wanted));
        song.MidiTextsTick.reserve(size_t(wanted));
    }
    Song().MidiTexts[Song().MidiTextIndexIn] = text;
    Song().MidiTextsTrack[Song().MidiTextIndexIn] = CurrentTrack - 1;
    Song().MidiTextsTick[Song().MidiTextIndexIn] = TrackTick;
    ++Song().MidiTextIndexIn;
    LoadShown().SetTextMenuItemVisible(true);
}

// ---------------------------------------------------------------- song tables and channel strips

void TMidiFileReader::ToEventData(int64_t delta, int64_t textNumber, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    // Format 0 goes straight to the play table, other formats to the
    // region of the current track in the staging table.
    TSong& song = Song();
    const TMidiShortMessage event = MakeShortMessage(b0, b1, b2, b3);
    if (song.MidiData.Header.Format == 0) {
        const int32_t i = song.MidiEventIndexIn.load(std::memory_order_relaxed);
        if ((i < 0 || size_t(i) >= song.MidiEvents.capacity()) && !RoomForEvents(i))
            return;
        PutEntry(song.MidiEvents, song.MidiEventDelta, song.MidiTextsIndexNew, i, event, delta, textNumber);
        // The entry is written before the count that shows it.
        song.MidiEventIndexIn.store(i + 1, std::memory_order_release);
        return;
    }
    int32_t& last = song.MidiEventIndexChannelInLast[CurrentTrack];
    const int32_t i = last;
    if ((i < 0 || size_t(i) >= song.MidiEventsNew.capacity()) && !RoomForEvents(i))
        return;
    PutEntry(song.MidiEventsNew, song.MidiEventDeltaNew, song.MidiTextsIndex, i, event, delta, textNumber);
    last = i + 1;
    song.MidiTrackCount = std::max(song.MidiTrackCount, CurrentTrack);
}

bool TMidiFileReader::RoomForEvents(int32_t count) {
    // The play table and the staging table each hold an event, its delta and
    // its text number; both grow by doubling. Before a table grows, what the
    // song's tables would then take is weighed against the machine's memory.
    constexpr int64_t BytesPerEvent = 2 * int64_t(sizeof(TMidiShortMessage) + 2 * sizeof(int64_t));
    const int64_t memory = MachineMemory();
    const TMidiData& image = Song().MidiData;
    const auto fits = [&](int64_t n) {
        return n <= INT32_MAX && (memory <= 0 || n * BytesPerEvent + int64_t(image.Data.capacity()) <= memory / 2);
    };
    int64_t wanted = std::max<int64_t>(1024, int64_t(count) * 2);
    // The first room is what the image can hold at three bytes an event (a
    // note with running status: its delta, key and velocity), so that the
    // tables of a usual song never copy themselves as they grow. Room that
    // no event takes is address space only: the memory a table uses is
    // what its events fill.
    const bool direct = image.Header.Format == 0;
    const int64_t estimate = std::min(image.Length, int64_t(image.Data.size())) / 3;
    if ((direct ? Song().MidiEvents : Song().MidiEventsNew).capacity() == 0 && estimate > wanted && fits(estimate))
        wanted = estimate;
    if (count < 0 || !fits(wanted)) {
        CapacityExceeded("The song has too many events for this computer's memory (more than " + IntToStr(count) +
                         "): its tables would need more than half of the memory");
        return false;
    }
    TSong& song = Song();
    (direct ? song.MidiEvents : song.MidiEventsNew).reserve(size_t(wanted));
    (direct ? song.MidiEventDelta : song.MidiEventDeltaNew).reserve(size_t(wanted));
    (direct ? song.MidiTextsIndexNew : song.MidiTextsIndex).reserve(size_t(wanted));
    return true;
}

void TMidiFileReader::Channel(int32_t c, int32_t t, const std::string& name) {
    if (c < 1 || c > MidiChannels) {
        Assert(false, "Illegal Channel Number specified " + IntToStr(c) +
                          " in index:" + IntToHex(Song().MidiData.ReadIndex, 4));
        return;
    }
    // A channel of the new song sounds until its options or the user say
    // otherwise.
    TChannelStrip* strips = Song().Setup.Strips;
    TChannelStrip& strip = strips[c];
    strip.Checked = true;
    if (!name.empty()) {
        if (ChannelNamed[c]) {
            if (!TrackNamed[t]) {
                // A caption takes the names of the tracks that play on its
                // channel up to a length no strip shows: past it, looking
                // each new name up in all the names before made a song of
                // many named tracks load in a time that grew with their
                // square.
                if (strip.Caption.size() < CaptionNamesMax && strip.Caption.find(name) == std::string::npos)
                    strip.Caption += "/" + name;
                TrackNamed[t] = true;
            }
        } else {
            strip.Caption = IntToStr(CurrentChannel) + ". " + name;
            TrackNamed[t] = true;
        }
        ChannelNamed[c] = true;
    }
    strip.Shown = true;
    strip.Enabled = true;
    // The rows above a channel in use are shown too, unusable unless a
    // channel of their own enabled them.
    // (Once for each channel higher than any before it.)
    if (c > ShownThrough) {
        for (int k = 1; k <= c; ++k)
            strips[k].Shown = true;
        ShownThrough = c;
    }
}
