// The song model's types, and the session's values around the song: the
// channel strips, the player's transport state, the program's scalars.
//
// The loaded song itself is one object (Song.h). Every value the window
// thread and the player thread both touch is a std::atomic; a load fills a
// song of its own on its thread, and the window thread publishes it (a
// release store of the song's pointer) while the player is idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- capacities

constexpr int MidiChannels = 16; // channels 1..16
// The largest image that loads: 256 MB. The song's tables grow with the
// file; beyond this bound, or when they would need more than half of the
// machine's memory, the load says so before it allocates.
constexpr int64_t MidiDataLimit = int64_t(256) << 20;
// Tempo slots 1..MidiTempoSlotsMax: a tempo event names its slot in data 2
// (low byte) and 3 (high byte).
constexpr int32_t MidiTempoSlotsMax = 65535;
// Tracks 1..MidiTracksMax: as many as a header can announce.
constexpr int32_t MidiTracksMax = 65535;
constexpr int64_t MidiTempoDefault = 500000; // microseconds per quarter after a reset: 120 quarters a minute
constexpr int64_t MidiDivisionDefault = 96;
constexpr int64_t MidiTempoPercentMin = 10; // the tempo field's range, in percent
constexpr int64_t MidiTempoPercentMax = 1000;
constexpr int32_t MidiTransposeLimit = 127; // half tones up or down: beyond, no key is left

// ---------------------------------------------------------------- basic types

// One event as stored in the event tables: status in byte 0 (the lowest eight
// bits of Value), then data 1..3. Unused bytes are 0.
union TMidiShortMessage {
    uint8_t Bytes[4];
    uint32_t Value;
};
static_assert(sizeof(TMidiShortMessage) == 4);

inline TMidiShortMessage MakeShortMessage(uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    TMidiShortMessage m;
    m.Value = uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
    return m;
}

// Internal events (status byte 0): data 1 tells which.
constexpr uint8_t InternalEventTempo = 1;   // data 2, 3 = slot of MidiTempos, low byte first
constexpr uint8_t InternalEventMeasure = 2; // data 2, 3 = measure number high, low

inline TMidiShortMessage MakeTempoEvent(uint32_t slot) {
    return MakeShortMessage(0, InternalEventTempo, uint8_t(slot), uint8_t(slot >> 8));
}
// The slot a tempo event names.
inline uint32_t TempoSlot(TMidiShortMessage m) { return uint32_t(m.Bytes[2]) | (uint32_t(m.Bytes[3]) << 8); }

struct TMidiTrackHeader {
    int64_t ChunkId = 0;
    int64_t ChunkLength = 0;
    int64_t Format = 0;
    int64_t NumberOfTracks = 0;
    int64_t Division = 0;
};

struct TMidiTrack {
    int64_t ChunkId = 0;
    int64_t ChunkLength = 0;
};

constexpr int64_t ChunkIdMThd = 0x4D546864;
constexpr int64_t ChunkIdMTrk = 0x4D54726B;

// One Standard MIDI File image and the reader's bookkeeping. Writers append at
// Length; the image grows as they do, up to MidiDataLimit bytes.
struct TMidiData {
    TMidiTrackHeader Header;
    TMidiTrack Track;
    std::string TrackName;
    std::vector<uint8_t> Data; // bytes 0..Length - 1
    int64_t ReadIndex = 0;
    int64_t Length = 0;
    int64_t Limit = MidiDataLimit; // the bound the image grows to
    bool PanoramaUserSet[MidiChannels + 1] = {};

    // Appends one byte. Refuses (returns false) at the bound, so no image
    // grows past it.
    bool Append(uint8_t b) {
        if (Length < 0 || Length >= Limit)
            return false;
        if (size_t(Length) > Data.size())
            Data.resize(size_t(Length)); // a writer moved Length on: zeros up to it
        if (size_t(Length) < Data.size())
            Data[size_t(Length)] = b;
        else
            Data.push_back(b);
        ++Length;
        return true;
    }
    // Empties the image (its memory is kept for the next one).
    void Clear() {
        Length = 0;
        ReadIndex = 0;
        Data.clear();
    }
    // The byte at index i, or 0 at or past Length: damaged and truncated
    // images read as if zeros followed them.
    uint8_t At(int64_t i) const { return (i >= 0 && i < Length && size_t(i) < Data.size()) ? Data[size_t(i)] : 0; }
};

// ---------------------------------------------------------------- enumerations

enum TSystemState {
    MidiNotStarted,
    MidiStarting,
    MidiNoFile,
    MidiEmpty,
    MidiReading,
    MidiUp,
    MidiPaused,
    MidiFinished,
    MidiPlaying,
    MidiPositioning,
    MidiError
};

enum TMidiState { MidiStart, MidiTrackHeader, MidiTrack, MidiEnd, MidiStop };

enum TMidiSubState {
    MidiSubStart,
    MidiSubDelta,
    MidiSubMetaEvent,
    MidiSubMetaContinue,
    MidiSubEvent,
    MidiSubContinue,
    MidiSubEnd,
    MidiSubStop
};

// ---------------------------------------------------------------- SysEx

inline TMidiShortMessage MakeSysExEvent(uint32_t number) {
    return MakeShortMessage(0xF0, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16));
}
inline bool IsSysExEvent(TMidiShortMessage m) { return m.Bytes[0] == 0xF0; }
inline uint32_t SysExNumber(TMidiShortMessage m) {
    return uint32_t(m.Bytes[1]) | (uint32_t(m.Bytes[2]) << 8) | (uint32_t(m.Bytes[3]) << 16);
}
// The pool's bounds: messages 1..MidiSysExMax (the numbers an event's three
// data bytes hold), and their bytes together (no more than an image has).
constexpr uint32_t MidiSysExMax = 0xFFFFFF;
constexpr size_t MidiSysExBytesMax = size_t(MidiDataLimit);

// The standard a song is written for, read from its SysEx and bank use:
// it sets the synthesizer's bank-select mode and which channels are drums.
enum TMidiStandard { MidiStandardGM, MidiStandardGM2, MidiStandardGS, MidiStandardXG };

// What the song sets on a channel before the channel's first note: the
// bank (controllers 0 and 32, 0 when not set) and whether it is a drum part
// by the song's standard (channel 10 unless the song makes it melodic).
struct TMidiChannelStart {
    uint8_t BankMsb = 0;
    uint8_t BankLsb = 0;
    bool BankSet = false; // the song selects a bank before the first note
    bool Drum = false;
};

// ---------------------------------------------------------------- tempo and metre

// The tempo the player plays at now (µs per quarter).
extern std::atomic<int64_t> MidiTempo;
extern std::atomic<int32_t> MidiMeasureNumberDisplay;

// ---------------------------------------------------------------- per-channel tables (1..16)

extern std::atomic<bool> MidiDataRhythm[MidiChannels + 1];
extern std::atomic<bool> MidiProgramSet[MidiChannels + 1];
extern std::atomic<bool> MidiDataChecked[MidiChannels + 1];
extern std::atomic<uint8_t> MidiDataPanorama[MidiChannels + 1];
extern std::atomic<bool> MidiDataPanoramaChanged[MidiChannels + 1];
extern std::atomic<bool> MidiDataComboBoxChanged[MidiChannels + 1];
extern std::atomic<uint8_t> MidiDataComboBoxValue[MidiChannels + 1];
extern std::atomic<uint8_t> MidiDataInstrumentOrg[MidiChannels + 1];
extern std::atomic<int32_t> MidiDataMixer[MidiChannels + 1]; // 0 = main level

// ---------------------------------------------------------------- playback scalars

// The player's position in the play table: the next event it plays.
extern std::atomic<int32_t> MidiEventIndexOut;
extern std::atomic<int32_t> MidiTranspose;
extern std::atomic<int64_t> MidiTempoProcent;
extern std::atomic<int64_t> MidiDeltaTotalIn;
extern std::atomic<int64_t> MidiDeltaTotalOut;
extern std::atomic<int64_t> MidiProgress;
extern std::atomic<bool> MidiFirstNote;
extern std::atomic<int64_t> MidiCycleStartMark;
extern std::atomic<int64_t> MidiCycleEndMark;
extern std::atomic<int64_t> MidiCycleStartTime;
extern std::atomic<int64_t> MidiCycleStartTempo;
extern std::atomic<bool> MidiPositionChange;
extern std::atomic<int64_t> MidiPositionForward;
extern std::atomic<int64_t> MidiPositionForwardNext;

// ---------------------------------------------------------------- program and file scalars

// The song asked for; on a thread that runs a load, the song it loads.
extern thread_local std::string FileName;
extern std::string UserProfile;
extern std::atomic<TSystemState> SystemState;
extern thread_local TMidiState MidiState; // the decoder's, on its thread
extern int64_t Errors;
extern int64_t Notices; // reports of the current load that let it go on
extern bool MidiVisible;
extern std::atomic<bool> MidiTest;
extern std::atomic<bool> MidiShallClose;
extern bool StartingWithParam;
extern int32_t MidiNumberOfChannels;
extern bool MidiMixerMustResize;
extern int32_t MidiSelect;
extern int32_t MidiSelectMax;
extern std::string SoundFontDir;
extern std::string SoundFontName;

// On a thread that runs a load, the load's own state (LoadReports.h): what
// the load sets there is its own, and the song that is up keeps its state.
extern thread_local constinit TSystemState* LoadSystemState;

// SystemState with the memory order the design asks for: a load publishes its
// tables with the store; the player sees them with the load.
inline TSystemState GetSystemState() {
    if (LoadSystemState) [[unlikely]]
        return *LoadSystemState;
    return SystemState.load(std::memory_order_acquire);
}
inline void SetSystemState(TSystemState s) {
    if (LoadSystemState) [[unlikely]]
        *LoadSystemState = s;
    else
        SystemState.store(s, std::memory_order_release);
}

// ---------------------------------------------------------------- words

extern const char* const LinguaTextPlaying;
extern const char* const LinguaTextStopped;
extern const char* const LinguaTextPaused;
extern const char* const LinguaTextOriginal;
extern const char* const LinguaTextPiano;
extern const char* const LinguaTextDoDo;
extern const char* const LinguaTextOboe;
extern const char* const LinguaTextViolin;
extern const char* const LinguaTextRhythm;
extern const char* const LinguaTextError;
extern const char* const LinguaTextXmlParsingErrorIn;
extern const char* const LinguaTextXmlLine;

// ---------------------------------------------------------------- reset

// The reset that runs before each load: a fresh song (NewSong) and the
// player's and strips' values back to where a song starts
// (MidiSessionInitialisation).
void MidiModelInitialisation();
void MidiSessionInitialisation();

// ---------------------------------------------------------------- helpers

int32_t PowerOfTwo(int32_t n);
int32_t StringToInt(const std::string& text);
// One byte of a single-byte song text as UTF-8, read as Windows-1252:
// Latin-1 with the printable characters at 0x80..0x9F ("€", "’", "—", ...).
std::string CodePageToUtf8(int32_t code);
// One Unicode code point (up to 0x10FFFF) as UTF-8; "" beyond.
std::string CodePointToUtf8(uint32_t code);
// An XML text or attribute value with its entities and character references
// decoded (&amp; &lt; &gt; &quot; &apos; &#NN; &#xHH;, as UTF-8); anything
// else stays as it is.
std::string DecodeXmlEntities(const std::string& value);
// Whether text is valid UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text);
// A song text as UTF-8: kept when it is valid UTF-8 already, else read
// byte by byte as Windows-1252. Song texts come in both forms.
std::string AnsiToUnicodeString(const std::string& text);
std::string Strip(const std::string& text);
inline int32_t BoolToInt(bool b) { return b ? 1 : 0; }

// ASCII letters in lower case; other bytes (UTF-8 included) unchanged.
std::string LowerCase(std::string text);
// Without the blanks, tabs and line breaks at either end.
std::string Trim(const std::string& text);
// The pieces of text between separators, empty ones included ("a::b" gives
// "a", "", "b"; "" gives one empty piece).
std::vector<std::string> SplitText(const std::string& text, char separator);

// Decimal and hexadecimal renderings used in reports.
std::string IntToStr(int64_t v);
std::string IntToHex(int64_t v, int digits);
// Bytes as two upper-case hexadecimal digits each, separated by one blank
// ("F0 7E 7F 09 01 F7"): how SysEx messages are listed.
std::string HexBytes(const std::string& bytes);
// The value of a hexadecimal digit, or -1 for any other character.
int HexDigit(char ch);

// The file name part of a path (after the last '/').
std::string ExtractFileName(const std::string& path);
// The extension of a path's file name, from its last '.' on; empty if none.
std::string ExtractFileExt(const std::string& path);
bool FileExists(const std::string& path);
// Creates a folder and the folders above it where missing.
bool ForceDirectories(const std::string& path);
// The folder of a path ("." for a bare name).
std::string ExtractFileDir(const std::string& path);
// Writes length bytes of data to the open file fd, in as many writes as it
// takes; false (errno telling why, when the system said) when not all went.
bool WriteAll(int fd, const void* data, int64_t length);

#include "Song.h"
