#include "Transport.h"

#include "StripControl.h"
#include "model/UnitMidiDefinitions.h"
#include "playback/EventRules.h"
#include "playback/MidiOut.h"
#include "playback/PlayClock.h"
#include "playback/UnitMidiPlay.h"

#include <algorithm>
#include <utility>

namespace {

// What the player handed over ahead of time is dropped and the synthesizer
// falls silent at once, once the player's batch has ended: it sees the new
// state from then on and hands over nothing more.
void SilenceScheduled() {
    MidiOutDropScheduled(); // at once, however long the batch takes to end
    MidiPlayWake();
    MidiPlayWaitBatchEnd();
    MidiOutDropScheduled();
}

// The tempo the song starts with: without tempo events the one the load
// left (SMPTE time has none); with them, the default tempo until the first.
int64_t StartTempo() { return Song().MidiTempoIndex <= 1 ? MidiTempo.load() : MidiTempoDefault; }

// Playing from here on: the player, idle or waiting, takes it up at once.
void PlayOn() {
    SetSystemState(MidiPlaying);
    MidiPlayWake();
}

int32_t EventCount() { return Song().PlayCount(); }

// The first note-on: the player skips the silence before it. n when the song
// has none.
int32_t FirstNoteIndex(int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if ((Song().MidiEvents[i].Bytes[0] & 0xF0) == 0x90)
            return i;
    return n;
}

// Walks the song's time line: visit(k, ms) for each event k from the first
// note on, with ms the time event k is due at, until visit returns true.
// Event k is due delta[k] ticks after event k - 1, at the tempo in force
// once event k - 1 has passed (as the player counts: MidiDeltaTotalOut is
// the sum of delta[1..k] when event k is next).
template <class Visit> void WalkSongTime(Visit&& visit) {
    const int32_t n = EventCount();
    const int32_t first = FirstNoteIndex(n);
    const int64_t division = Song().MidiDivision.load(), percent = MidiTempoProcent.load();
    int64_t tempo = StartTempo();
    int64_t before = 0; // the time of the stretches of earlier tempos
    int64_t ticks = 0;  // ticks at the current tempo counted so far
    for (int32_t k = 0; k < n; ++k) {
        if (k > 0) {
            const TMidiShortMessage previous = Song().MidiEvents[k - 1];
            if (previous.Bytes[0] == 0 && previous.Bytes[1] == InternalEventTempo) {
                before += MidiDeltaMilliseconds(ticks, tempo, division, percent);
                ticks = 0;
                tempo = std::as_const(Song().MidiTempos)[TempoSlot(previous)];
            }
            if (k > first)
                ticks += Song().MidiEventDelta[k];
        }
        if (k >= first && visit(k, before + MidiDeltaMilliseconds(ticks, tempo, division, percent)))
            return;
    }
}

} // namespace

bool SongIsUp() {
    switch (GetSystemState()) {
    case MidiUp:
    case MidiPaused:
    case MidiFinished:
    case MidiPlaying:
    case MidiPositioning: return Song().MidiEventIndexIn.load() > 0;
    default: return false;
    }
}

int64_t SongLengthFromFirstNote() {
    const int32_t n = EventCount();
    int64_t total = 0;
    for (int32_t i = FirstNoteIndex(n); i < n; ++i)
        total += Song().MidiEventDelta[i];
    return total;
}

bool TransportPlay() {
    if (GetSystemState() == MidiPaused) {
        // What was handed over ahead of the pause was dropped: the state at
        // the position goes out again.
        MidiPlayChase(-1);
        PlayOn();
        return true;
    }
    SetSystemState(MidiUp);
    SilenceScheduled();
    MidiDeltaTotalOut = 0;
    MidiEventIndexOut = 0;
    MidiFirstNote = true;
    MidiDeltaTotalIn = SongLengthFromFirstNote();
    MidiPlayChase(0);
    PlayOn();
    return false;
}

void TransportPause() {
    MidiStopAllNotes();
    SetSystemState(MidiPaused);
    SilenceScheduled();
}

void TransportStop() {
    MidiProgress = 0;
    SetSystemState(MidiUp);
    MidiEventIndexOut = 0;
    MidiDeltaTotalOut = 0;
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
    MidiPositionChange = false;
    MidiPositionForward = -1;
    SilenceScheduled();
    // The song's channels as at its start.
    MidiOutModeMsg({Song().MidiStandard, SongDrumChannels()});
}

bool FinishSongAtEnd(bool closeAfter) {
    if (MidiEventIndexOut < Song().MidiEventIndexIn)
        return false;
    SetSystemState(MidiUp);
    MidiProgress = 0;
    if (closeAfter)
        MidiShallClose = true;
    return true;
}

void CycleSetStartMark() {
    MidiCycleStartMark = MidiEventIndexOut.load();
    MidiCycleStartTime = MidiDeltaTotalOut.load();
    MidiCycleStartTempo = MidiTempo.load();
    MidiCycleEndMark = -1;
}

void CycleSetEndMark() {
    if (GetSystemState() == MidiUp) {
        // Nothing is playing: the loop is the whole song, from its first
        // note (the silence before it is skipped) to the time of its last
        // event.
        const int32_t n = EventCount(), first = FirstNoteIndex(n);
        int64_t ticks = 0, tempo = StartTempo();
        for (int32_t k = 0; k < first; ++k) {
            if (Song().MidiEvents[k].Bytes[0] == 0 && Song().MidiEvents[k].Bytes[1] == InternalEventTempo)
                tempo = std::as_const(Song().MidiTempos)[TempoSlot(Song().MidiEvents[k])];
            ticks += Song().MidiEventDelta[k + 1];
        }
        MidiCycleStartMark = first;
        MidiCycleStartTime = ticks;
        MidiCycleStartTempo = tempo;
        MidiCycleEndMark = n;
        return;
    }
    // The player jumps back when it comes to the mark: the event there is
    // due at the end of the pass.
    MidiCycleEndMark = MidiEventIndexOut.load();
}

void CycleContinue() {
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
}

bool TransportSeek(int x, int width) {
    if (GetSystemState() != MidiPlaying)
        return false;
    const int64_t part = std::clamp((x + 1) * 200 / std::max(1, width), 0, 199);
    return TransportSeekToMs(SongTotalMs() * part / 200);
}

void SetTempoPercent(int64_t percent) {
    MidiTempoProcent = std::clamp<int64_t>(percent, MidiTempoPercentMin, MidiTempoPercentMax);
}

void SetTranspose(int64_t halfTones) {
    MidiTranspose = int32_t(std::clamp<int64_t>(halfTones, -MidiTransposeLimit, MidiTransposeLimit));
    MidiStopAllNotes();
}

int64_t SongMsAtEvent(int64_t index) {
    int64_t ms = 0;
    WalkSongTime([&](int32_t k, int64_t at) {
        if (k > index)
            return true;
        ms = at;
        return false;
    });
    return ms;
}

int64_t SongTotalMs() { return SongMsAtEvent(INT32_MAX); }

int64_t SongElapsedMs() {
    if (!SongIsUp())
        return 0;
    // A seek into a rest that has not played yet: the time it landed at.
    return std::max<int64_t>(SongMsAtEvent(MidiEventIndexOut.load()) - MidiPlayPendingChaseDelayNs() / 1000000, 0);
}

bool TransportSeekToMs(int64_t ms) {
    if (!SongIsUp())
        return false;
    // The next event is the first one due at or after ms (the last one when
    // ms lies beyond); inside a rest the song lands at the time asked, the
    // event following after what is left of the rest.
    int32_t target = 0;
    int64_t delayMs = 0;
    WalkSongTime([&](int32_t k, int64_t at) {
        target = k;
        delayMs = std::max<int64_t>(at - std::max<int64_t>(ms, 0), 0);
        return at >= ms;
    });
    int64_t ticks = 0, tempo = StartTempo();
    int program[MidiChannels + 1];
    std::fill(std::begin(program), std::end(program), -1);
    for (int32_t k = 0; k < target; ++k) {
        const TMidiShortMessage m = Song().MidiEvents[k];
        if (m.Bytes[0] == 0 && m.Bytes[1] == InternalEventTempo)
            tempo = std::as_const(Song().MidiTempos)[TempoSlot(m)];
        else if ((m.Bytes[0] & 0xF0) == 0xC0)
            program[(m.Bytes[0] & 0x0F) + 1] = m.Bytes[1] & 0x7F;
        ticks += Song().MidiEventDelta[k + 1];
    }
    const TSystemState state = GetSystemState();
    const bool playing = state == MidiPlaying || state == MidiPositioning;
    if (!playing && state != MidiPaused)
        MidiDeltaTotalIn = SongLengthFromFirstNote(); // stopped: taken up as Play takes it up
    // No batch of the player runs while the position moves: the song pauses
    // (a batch under way ends first), and a playing song goes on afterwards.
    SetSystemState(MidiPaused);
    SilenceScheduled();
    MidiStopAllNotes();
    MidiPositionChange = false;
    MidiPositionForward = -1;
    MidiFirstNote = false;
    MidiTempo = tempo;
    MidiDeltaTotalOut = ticks;
    MidiEventIndexOut = target;
    // The strips show the programs in force there; the player sends the
    // song's whole state there at its next batch.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        if (program[ch] >= 0) {
            MidiDataInstrumentOrg[ch] = uint8_t(program[ch]);
            MidiProgramSet[ch] = true;
            MapStripEntry(ch);
        }
    MidiPlayChase(delayMs * 1000000);
    if (playing)
        PlayOn();
    return true;
}
