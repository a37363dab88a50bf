// How the window, the media-player service and the command line move the
// song, and where they read where it is.
//
// Play, Pause, Stop, a seek and the cycle marks are requests. While a song
// plays, a request goes into one slot that the player takes up at once (it
// wakes from its wait) and carries out between two batches: the player
// thread alone moves the play position (MidiEventIndexOut, MidiDeltaTotalOut,
// MidiProgress, the tempo in force, the loop's jumps). While no song plays,
// or when no player thread runs, the caller carries the request out itself
// with the same code.
//
// The player publishes where it is (TPlayPosition) after every event; the
// window reads the published copy instead of the play tables.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <cstdint>

// Song time counts from the song's first note on (the player skips the
// silence before it) in tick-microseconds: each delta's ticks times the
// microseconds per quarter in force. SongTimeMs turns it into milliseconds
// at the current division and tempo percent, so one count serves every
// percent; SongTimeUnits gives one delta's share.
int64_t SongTimeUnits(int64_t delta, int64_t tempo);
int64_t SongTimeMs(int64_t units);
// Milliseconds of song time at the current division and percent in units.
int64_t SongTimeUnitsOfMs(int64_t ms);
// The real time a stretch of song time lasts, in nanoseconds.
int64_t SongTimeNs(int64_t units);

// Where the song is.
struct TPlayPosition {
    int32_t Event = 0; // the next event to play
    int64_t Tick = 0;  // the ticks passed (MidiDeltaTotalOut)
    int64_t Tempo = MidiTempoDefault;
    int64_t Time = 0;      // song time at Event
    int64_t Behind = 0;    // after a seek into a rest: how far before Event's time the song landed, until it plays
    int32_t Bar = 0;       // the measure shown for a score
    int32_t FirstNote = 0; // the events after this one count as song time
    int64_t LoopStart = -1, LoopEnd = -1; // song time of the cycle marks; -1: not set
    int32_t LoopStartBar = 0;             // the measure at the start mark
};

// What the window shows: the last position the player published.
TPlayPosition PublishedPlayPosition();

// A place to go to, worked out from the play table by the caller.
struct TPlayTarget {
    TPlayPosition At;    // Event, Tick, Tempo, Time, Behind, Bar and FirstNote of the place
    int64_t DelayNs = 0; // the rest before the event there
    // The song's program on each channel there; -1: none yet.
    int16_t Programs[MidiChannels + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

enum class TPlayAsk { Play, Pause, Stop, Seek, CycleStart, CycleEnd, CycleContinue, FinishAtEnd };

struct TPlayRequest {
    TPlayAsk Ask = TPlayAsk::Pause;
    // Play and Stop: the song's start; Seek: the place; CycleEnd: the whole
    // song's loop start (its first note), taken when nothing plays.
    TPlayTarget Target;
    int64_t SongLength = 0;  // Play from the start, a seek from a stopped song: MidiDeltaTotalIn
    int64_t SongEndTime = 0; // CycleEnd when nothing plays: the whole song's time
    bool CloseAfter = false; // FinishAtEnd: ask the program to close
};

// Carries out the request, by the player or at once (see above), and
// returns once it is done: Play, true when a paused song went on; Seek,
// false when no song is up; FinishAtEnd, true when the song was finished.
bool AskPlayer(const TPlayRequest& request);

// The song's start, as a load leaves it: published at once. The caller
// owns the position (no song plays).
void PlayPositionAtStart();

// ---------------------------------------------------------------- the player's side

// The player thread runs: from now on requests wait for it while a song
// plays.
void PlayRequestsPlayerStarted();
// A request waits in the slot: the player ends its batch.
bool PlayRequestWaiting();
// The player carries out the request waiting, if one does.
void PlayerTakeRequest();
// The position the player moves while a song plays (only the thread that
// runs the batches touches it then), and publishing it.
TPlayPosition& PlayerPosition();
void PublishPlayPosition();
// The player found the song's end (seen: the state it read): the song is
// up again with its progress cleared, unless a Pause, Stop or load came
// first. True when it ended the song.
bool PlayerEndsSong(TSystemState seen);
