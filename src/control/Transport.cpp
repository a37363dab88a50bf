#include "Transport.h"

#include "model/UnitMidiDefinitions.h"
#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"

#include <algorithm>

namespace {

// What the player handed over ahead of time is dropped and the synthesizer
// falls silent at once, once the player's batch has ended: it sees the new
// state from then on and hands over nothing more.
void SilenceScheduled() {
    MidiPlayWaitBatchEnd();
    MidiOutDropScheduled();
}

} // namespace

int64_t SongLengthFromFirstNote() {
    int64_t total = 0;
    bool counting = false;
    const int32_t n = MidiEventIndexIn;
    for (int32_t i = 0; i < n; ++i) {
        if (!counting && (MidiEvents[i].Bytes[0] & 0xF0) == 0x90)
            counting = true;
        if (counting)
            total += MidiEventDelta[i];
    }
    return total;
}

bool TransportPlay() {
    if (GetSystemState() == MidiPaused) {
        SetSystemState(MidiPlaying);
        return true;
    }
    SetSystemState(MidiUp);
    MidiDeltaTotalOut = 0;
    MidiEventIndexOut = 0;
    MidiFirstNote = true;
    MidiDeltaTotalIn = SongLengthFromFirstNote();
    SetSystemState(MidiPlaying);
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
}

bool FinishSongAtEnd(bool closeAfter) {
    if (MidiEventIndexOut < MidiEventIndexIn)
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
    MidiStopAllNotes();
    MidiCycleEndMark = MidiEventIndexOut.load();
    MidiEventIndexOut = int32_t(std::max<int64_t>(MidiCycleStartMark, 0));
    MidiDeltaTotalOut = std::max<int64_t>(MidiCycleStartTime, 0);
    MidiTempo = MidiCycleStartTempo.load();
    if (GetSystemState() == MidiUp) {
        // Nothing is playing: the loop is the whole song.
        MidiCycleStartTime = 0;
        MidiCycleEndMark = MidiEventIndexIn - 1;
        MidiCycleStartMark = 1;
        MidiEventIndexOut = 1;
        MidiDeltaTotalOut = 0;
    }
    MidiStopAllNotes();
}

void CycleContinue() {
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
}

bool TransportSeek(int x, int width) {
    if (GetSystemState() != MidiPlaying)
        return false;
    MidiPositionForwardNext = std::clamp((x + 1) * 200 / std::max(1, width), 0, 199);
    MidiProgress = 0;
    MidiPositionChange = true;
    MidiOutDropScheduled(); // the player drops what it hands over meanwhile
    MidiDeltaTotalOut = 0;
    return true;
}

int64_t TempoPercentFromText(const std::string& text) {
    return std::clamp<int64_t>(StringToInt(text), MidiTempoPercentMin, MidiTempoPercentMax);
}

void SetTransposeText(const std::string& text) {
    MidiTranspose = std::clamp<int32_t>(StringToInt(text), -MidiTransposeLimit, MidiTransposeLimit);
    MidiStopAllNotes();
}

int64_t SongElapsedMs() { return 0; }

int64_t SongTotalMs() { return 0; }

bool TransportSeekToMs(int64_t ms) {
    (void)ms;
    return false;
}
