// The audio glue: the only place where the program reaches the synthesizer.
//
// Plain functions with C linkage and module-global state. Both threads call
// them: the player thread for every event, the window thread to silence notes
// and to switch sound banks. Their locks:
// - the output lock guards the synthesizer, a test's sink, the bank path
//   and the kept instruments. A send holds it, and so does a reset while it
//   switches over: a message reaches either the synthesizer before a reset
//   or after it, never one half-way through;
// - the bank lock is held by a reset, the close and the wait for the kept
//   instruments for their whole length: a reset reads a new bank from disk
//   outside the output lock, so that the song sounds on meanwhile, and the
//   synthesizer is not closed while one of them uses it;
// - behind them, the queue of stamped messages (SampleClockQueue.h) and the
//   keeper of instruments (ResidentPresets.h) have a lock each, for what
//   FluidSynth's audio thread and the keeper's worker share with the glue.
//
// Messages go to a sink: the FluidSynth synthesizer (created by the first
// reset), or a sink that a test installs in its place to see every message.
//
// The synthesizer can also take messages stamped with a time on its own
// sample clock (when it renders to an audio output): the player hands them
// over a lead time early, and each sounds at its block. A message sent at
// once then goes after every stamped message handed over before it.
#pragma once

#include "model/Preset.h"
#include "model/UnitMidiDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

// How the synthesizer reads a song: the standard it was written for (how
// its bank selects choose instruments) and which of the song's sixteen
// channels are drum parts.
struct TSynthMode {
    TMidiStandard Standard = MidiStandardGM;
    uint16_t Drums = 1u << 9; // bit c: channel c + 1 is a drum part
    bool operator==(const TSynthMode&) const = default;
};

// Where the glue puts messages and resets.
class TMidiOutSink {
public:
    virtual ~TMidiOutSink() = default;
    // Silences every note at once and makes the bank at path current; null
    // or an unusable file means the default General MIDI instruments.
    virtual void Reset(const char* path) = 0;
    // One short message: status, data 1, data 2, data 3 (the stored bytes).
    virtual void ShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3) = 0;
    // One SysEx message, whole from F0 to F7.
    virtual void SysEx(const std::string& message) { (void)message; }
    // The song's channels start afresh in mode: every controller, bank,
    // program and tuning as the standard's reset leaves them.
    virtual void Mode(const TSynthMode& mode) { (void)mode; }
};

extern "C" {
// Blocks the calling thread for that many milliseconds (none for 0 or less).
void MidiDelta(int64_t milliseconds);
// Hands one message to the synthesizer at once. Status bytes below 0x80 (the
// player's internal events) are accepted and change nothing.
void MidiOutShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3);
// Silences the synthesizer (stamped messages not yet sounded are dropped),
// loads the bank at path (null: the default instruments) unless it is the
// one already loaded, then sends bank select 0
// to channels 0..15 (to a test's sink: the synthesizer's reset selects the
// banks of the mode set last itself) and note off for notes 0..127 on every
// channel, note by note. The first reset creates the synthesizer and its audio output.
void MidiOutReset(const char* path);
// Closes the audio output and the synthesizer for good (a file output is then
// complete). Runs at program exit; later sends and resets do nothing.
void MidiOutClose(void);
}

// The synthesizer's sample clock in nanoseconds, or -1 when messages cannot
// be stamped (no synthesizer yet, no audio output, no sequencer, nothing
// rendered yet, or a test's sink installed).
int64_t MidiOutSampleClock();
// How far ahead of the sample clock a stamped message must be handed over.
int64_t MidiOutLead();
// Hands over one message stamped with time at of the sample clock; never
// sounds before a message handed over earlier. Without the sample clock it
// is sent at once.
void MidiOutShortMsgAt(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3, int64_t at);
// Hands one message over ahead of every stamped message not yet sounded,
// and corrects the stamped ones of its channel that it supersedes (a sound
// off drops their note ons; a volume, pan or program takes their place, see
// SampleClockQueue.h): a change the user makes is heard at once. Without
// the sample clock it is sent at once.
void MidiOutShortMsgFirst(uint8_t status, uint8_t data1, uint8_t data2);
// A SysEx message (whole, F0..F7) at time at of the sample clock, or at once
// for -1; in order with the short messages.
void MidiOutSysEx(const std::string& message, int64_t at = -1);
// The song's channels start afresh in mode (TMidiOutSink::Mode), at time at
// of the sample clock or at once for -1; in order with the messages. Resets
// keep the mode set last.
void MidiOutMode(const TSynthMode& mode, int64_t at = -1);
// Waits until every stamped message has gone to the synthesizer, for
// timeoutNs at most; true when none is left.
bool MidiOutWaitScheduled(int64_t timeoutNs);
// Drops every stamped message that has not sounded yet and silences the
// synthesizer at once (Pause, Stop, a jump and a load call it).
void MidiOutDropScheduled();
// Returns once the synthesizer has rendered audio since the call (at most
// 50 ms; at once without a sample clock): a silence asked for before it has
// taken effect. Messages sent in the same audio block as a silence could
// release the voices it stops instead of stopping them.
void MidiOutWaitRendered();

// The instruments the song may need: the synthesizer keeps them in memory
// (loading them in a thread of its own), so that a program change during
// playback reads nothing from disk. Kept across resets and bank switches.
void MidiOutKeepPresets(const std::vector<TPreset>& presets);
// Waits until the synthesizer holds every instrument asked for.
void MidiOutWaitUntilKept();

// Installs a sink in place of the synthesizer; nullptr goes back to the
// synthesizer. Returns the sink that was installed before.
TMidiOutSink* MidiOutSetSink(TMidiOutSink* sink);

// The listener's volume, 0..1 (1: the synthesizer's full gain), apart from
// the song's master volume: the synthesizer's gain follows both (see
// TSynthPort::SetListenerVolume). Values outside 0..1 are held within it,
// not a number changes nothing. Kept across resets and for a synthesizer
// made later; an export renders at the song's own level.
void MidiOutSetVolume(double volume);
double MidiOutVolume();

// How many resets the synthesizer has had: each one leaves every channel
// as a fresh start does.
uint64_t MidiOutResetCount();

// The bank path of the last reset: "" for the default instruments.
std::string MidiOutBank();

// What the synthesizer sounds with, for the window to show why it is silent.
struct TSynthSound {
    bool Created = false;     // the synthesizer exists (the first reset made it)
    bool AudioOutput = false; // it renders to an audio output
    std::string SoundFont;    // the SoundFont it plays with, links resolved; "" for none
};
// The synthesizer's state; nothing is known (Created false) before the
// first reset or while a test's sink is installed.
TSynthSound MidiOutSound();
