// Standard MIDI File image decoder: the chunk and event decoder, and what
// the meta events (read by MidiMeta.h) do to the song.
//
// One reader holds the decoder's state for the load in progress. The loader
// (load/SongLoader.h) fills the song's image (Song().MidiData); the reader
// walks it and fills the song model; what it reports and would show goes
// with the load (model/LoadReports.h). It runs on the thread of the load.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TMidiFileReader {
public:
    // ---- decoder (exposed for the loader and the tests)

    // Decodes the image from ReadIndex 0 to Length: the chunk loop.
    void DecodeImage();
    uint8_t DataRead();
    int64_t ReadBytes(int n);
    int64_t ReadVarBytes();
    void Assert(bool condition, const std::string& text);
    void ReadFileMidiTrackHeader();
    // Decodes one track chunk of the given length (-1: up to its end-of-track
    // event).
    void ReadFileMidiTrack(int64_t length);
    // After a track: the next track's region opens.
    void NextTrack();
    // Skips n bytes of the image, never past its end.
    void SkipBytes(int64_t n);
    void ToEventData(int64_t delta, int64_t textNumber, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
    void Channel(int32_t c, int32_t t, const std::string& name);
    // A meta event whose type, length and data position the decoder has
    // read: what it says (MidiMeta.h) goes into the song.
    void HandleMetaEvent(int64_t delta, int64_t metaType, int64_t metaLength, int64_t position);
    // A lyric of the current track becomes the next song text.
    void AddSongText(const std::string& text);

    // ---- decoder state of the load in progress

    TMidiSubState SubState = MidiSubStop;
    int64_t EventPosition = 0;
    int64_t RunningStatus = 0;
    int64_t LastChannelStatus = 0;
    int32_t CurrentChannel = 0;
    int32_t CurrentTrack = 1;
    int64_t PendingDelta = 0;
    int64_t TrackTick = 0;   // ticks from the start of the current track
    bool TrackEnded = false; // the current track's end-of-track event was read
    // SMPTE time division: the tempo of a quarter of MidiDivision ticks.
    bool SmpteTiming = false;
    int64_t SmpteTempo = 1000000;
    bool ChannelNamed[MidiChannels + 1] = {};
    // The strips 1..ShownThrough this reader has shown.
    int32_t ShownThrough = 0;
    bool TrackNamed[MidiTracksMax + 1] = {};
    // The current track's name (Song().MidiData.TrackName) is in
    // Song().MidiTrackNames.
    bool TrackNameKept = false;
    std::string InstrumentText;
    // Karaoke: the song's text events (type 0x01) are its lyrics, "@" lines
    // its header. The loader decodes in this mode a second time when a song
    // without lyric events has such texts.
    bool Karaoke = false;
    bool KaraokeSeen = false;   // a text event began with "@"
    bool KaraokeTitled = false; // the "@T" title line was shown
    // A capacity ran out: the load ends where it is.
    bool Stopped = false;
    // The SysEx message of the current track that a SysEx or escape event
    // began without its closing F7, and whose continuation packets (F7
    // events) are still to come; 0 when none is open.
    uint32_t OpenSysEx = 0;
    // The bytes of all SysEx messages kept so far.
    size_t SysExBytes = 0;
    // Once every tempo slot is taken: the first slot of each tempo.
    std::unordered_map<int64_t, uint32_t> TempoSlots;

private:
    void DecodeEvent();
    void PanHandling(int32_t c, uint8_t value);
    // What the meta events that name, label or time the song do.
    void NameTrack(const std::string& name);
    void NameInstrument(const std::string& name);
    void KaraokeText(const std::string& text);
    void SetTempo(int64_t microseconds, bool lengthAsWritten);
    // The type byte and length of a meta or 0xF7 event, then its data.
    int64_t ReadTypedData(uint8_t& type);
    // Whether the tables may grow to hold more than count events; reports
    // and ends the load when they may not.
    bool RoomForEvents(int32_t count);
    // Every few thousand events: the part of the image read goes to the
    // window, and a load the window cancelled ends where it is.
    void TakeLoadRequests();
    // A capacity of the song model is exhausted: report it and end the load.
    void CapacityExceeded(const std::string& text);
    // A SysEx (F0) or escape (F7) event whose status the decoder has read.
    void SysExEvent(int64_t delta, uint8_t status);
    // Enters a new message into the pool and its event into the track: its
    // number, or 0 when the pool is full (the load then ends).
    uint32_t AddSysEx(int64_t delta, const std::string& message);
    // Enters the SysEx messages among bytes from index from on (F0 ... F7),
    // the first with the delta; one that runs to the end of the bytes is
    // left open for continuation packets. True when one was entered.
    bool AddSysExIn(const std::string& bytes, size_t from, int64_t delta);
    // Appends bytes to a pooled message, within the pool's bounds.
    bool ExtendSysEx(uint32_t number, const std::string& bytes);
    // A split message that its track left open ends there: it gets its
    // closing F7.
    void CloseOpenSysEx();
};

// Merges the track regions of a format 1 or 2 image into the play table.
void MixTracks();

// The General MIDI name of program n - 1 (n in 1..128), else "".
std::string InstrumentString(int32_t n);
