// The song as playing it sends it, walked at once: every message with its
// time after the start, for the exports. The walk follows the player's rules
// (EventRules.h): the song's channels start afresh in its mode (its standard
// and drum parts), what the strips ask for goes out before the first event,
// the rules of each event, the song's SysEx messages, the song's tempo
// changes and the tempo percent, the silence before the first audible note
// skipped. From a start time on, the walk begins with the song's state there
// (ChannelChase.h), as the player's seek does. It reads nothing but its copy
// of the song.
#pragma once

#include "EventRules.h"
#include "MidiOut.h"
#include "model/SongSnapshot.h"

#include <cstdint>
#include <string>
#include <vector>

// The snapshot (with the song's SysEx messages) and what the walk needs
// beside it: the user's strip choices, the song's mode, and where the walk
// starts.
struct TSongOutput : TSongSnapshot {
    TSongOutput() = default;
    TSongOutput(const TSongSnapshot& song) : TSongSnapshot(song) {}
    TStripChoice Choices[MidiChannels + 1]; // channels 1..16
    TSynthMode Mode;
    // Song time in milliseconds from the first note on (as the transport
    // counts it): the walk starts there; 0 is the song's start.
    int64_t StartMs = 0;
};

// The snapshot of the loaded song (TakeSongSnapshot) with the live strip
// choices and mode. Call it where TakeSongSnapshot may be
// called.
TSongOutput TakeSongOutput(const TMidiData& image, const std::string& bank);

class TRenderTarget {
public:
    virtual ~TRenderTarget() = default;
    // One message, ns nanoseconds after the start. False stops the walk.
    virtual bool Send(int64_t ns, TMidiShortMessage m) = 0;
    // One SysEx message (F0..F7); the song's channels starting afresh.
    virtual bool SendSysEx(int64_t ns, const std::string& message) {
        (void)ns, (void)message;
        return true;
    }
    virtual bool SendMode(int64_t ns, const TSynthMode& mode) {
        (void)ns, (void)mode;
        return true;
    }
};

// Walks the song's play table. Returns the time of the last event after the
// start, or -1 when the target stopped the walk.
int64_t WalkSong(const TSongOutput& song, TRenderTarget& target);
