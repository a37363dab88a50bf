#include "Transport.h"

#include "StripControl.h"
#include "model/FileRead.h"
#include "model/UnitMidiDefinitions.h"
#include "playback/PlayRequests.h"
#include "playback/UnitMidiPlay.h"

#include <algorithm>
#include <utility>

namespace {

// The tempo the song starts with: without tempo events the one the load
// left (SMPTE time has none); with them, the default tempo until the first.
int64_t StartTempo() { return Song().MidiTempoIndex <= 1 ? MidiTempo.load() : MidiTempoDefault; }

int32_t EventCount() { return Song().PlayCount(); }

// The first note-on: the player skips the silence before it. n when the song
// has none.
int32_t FirstNoteIndex(int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if ((Song().MidiEvents[i].Bytes[0] & 0xF0) == 0x90)
            return i;
    return n;
}

// Walks the song's time line: visit(k, units) for each event k from the
// first note on, with units the song time event k is due at (PlayRequests.h),
// until visit returns true. Event k is due delta[k] ticks after event k - 1,
// at the tempo in force once event k - 1 has passed, as the player counts.
template <class Visit> void WalkSongTime(Visit&& visit) {
    const int32_t n = EventCount();
    const int32_t first = FirstNoteIndex(n);
    int64_t tempo = StartTempo();
    int64_t units = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (k > 0) {
            const TMidiShortMessage previous = std::as_const(Song().MidiEvents)[k - 1];
            if (previous.Bytes[0] == 0 && previous.Bytes[1] == InternalEventTempo)
                tempo = std::as_const(Song().MidiTempos)[TempoSlot(previous)];
            if (k > first)
                units = SaturatingAdd(units, SongTimeUnits(std::as_const(Song().MidiEventDelta)[k], tempo));
        }
        if (k >= first && visit(k, units))
            return;
    }
}

// The place at event target, at song time units, as the player would be
// there: its ticks, tempo, measure and the programs in force.
TPlayTarget PlaceAt(int32_t target, int64_t units) {
    TPlayTarget t;
    t.At.Event = target;
    t.At.Tempo = StartTempo();
    t.At.Time = units;
    t.At.FirstNote = FirstNoteIndex(EventCount());
    for (int32_t k = 0; k < target; ++k) {
        const TMidiShortMessage m = std::as_const(Song().MidiEvents)[k];
        if (m.Bytes[0] == 0 && m.Bytes[1] == InternalEventTempo)
            t.At.Tempo = std::as_const(Song().MidiTempos)[TempoSlot(m)];
        else if (m.Bytes[0] == 0 && m.Bytes[1] == InternalEventMeasure)
            t.At.Bar = m.Bytes[2] * 256 + m.Bytes[3];
        else if ((m.Bytes[0] & 0xF0) == 0xC0)
            t.Programs[(m.Bytes[0] & 0x0F) + 1] = int16_t(m.Bytes[1] & 0x7F);
        t.At.Tick = SaturatingAdd(t.At.Tick, std::as_const(Song().MidiEventDelta)[k + 1]);
    }
    return t;
}

// The song's start: event 0, before any tick.
TPlayTarget SongStart() {
    TPlayTarget t;
    t.At.Tempo = StartTempo();
    t.At.FirstNote = FirstNoteIndex(EventCount());
    return t;
}

TPlayRequest Ask(TPlayAsk ask) {
    TPlayRequest r;
    r.Ask = ask;
    return r;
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
    TPlayRequest r = Ask(TPlayAsk::Play);
    r.Target = SongStart();
    r.SongLength = SongLengthFromFirstNote();
    return AskPlayer(r);
}

void TransportPause() { AskPlayer(Ask(TPlayAsk::Pause)); }

void TransportStop() {
    TPlayRequest r = Ask(TPlayAsk::Stop);
    r.Target = SongStart();
    AskPlayer(r);
}

bool FinishSongAtEnd(bool closeAfter) {
    TPlayRequest r = Ask(TPlayAsk::FinishAtEnd);
    r.CloseAfter = closeAfter;
    return AskPlayer(r);
}

void CycleSetStartMark() { AskPlayer(Ask(TPlayAsk::CycleStart)); }

void CycleSetEndMark() {
    // Should nothing play, the loop is the whole song: from its first note
    // to the time of its last event.
    TPlayRequest r = Ask(TPlayAsk::CycleEnd);
    const int32_t first = FirstNoteIndex(EventCount());
    r.Target = PlaceAt(first, 0);
    WalkSongTime([&](int32_t, int64_t units) {
        r.SongEndTime = units;
        return false;
    });
    AskPlayer(r);
}

void CycleContinue() { AskPlayer(Ask(TPlayAsk::CycleContinue)); }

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
    int64_t units = 0;
    WalkSongTime([&](int32_t k, int64_t at) {
        if (k > index)
            return true;
        units = at;
        return false;
    });
    return SongTimeMs(units);
}

int64_t SongTotalMs() {
    // The window asks at every tick, and the walk takes as long as the
    // song has events: it is walked once for each song (and start tempo,
    // which a song without tempo events takes from the load).
    struct TWhole {
        uint64_t Song = 0;
        int32_t Events = -1;
        int64_t StartTempo = 0;
        int64_t Units = 0;
    };
    thread_local TWhole whole;
    const TWhole now{Song().Serial, EventCount(), StartTempo(), 0};
    if (whole.Song != now.Song || whole.Events != now.Events || whole.StartTempo != now.StartTempo) {
        whole = now;
        WalkSongTime([&](int32_t, int64_t at) {
            whole.Units = at;
            return false;
        });
    }
    return SongTimeMs(whole.Units);
}

TSongPlace SongPlace() {
    TSongPlace place;
    if (!SongIsUp())
        return place;
    const TPlayPosition p = PublishedPlayPosition();
    // A seek into a rest that has not played yet: the time it landed at.
    place.ElapsedMs = std::max<int64_t>(SongTimeMs(p.Time - std::max<int64_t>(p.Behind, 0)), 0);
    place.Event = p.Event;
    place.Bar = p.Bar;
    place.LoopStartMs = p.LoopStart >= 0 ? SongTimeMs(p.LoopStart) : -1;
    place.LoopEndMs = p.LoopStart >= 0 && p.LoopEnd >= 0 ? SongTimeMs(p.LoopEnd) : -1;
    return place;
}

int64_t SongElapsedMs() { return SongPlace().ElapsedMs; }

bool TransportSeekToMs(int64_t ms) {
    if (!SongIsUp())
        return false;
    // The next event is the first one due at or after ms (the last one when
    // ms lies beyond); inside a rest the song lands at the time asked, the
    // event following after what is left of the rest.
    const int64_t asked = SongTimeUnitsOfMs(std::max<int64_t>(ms, 0));
    int32_t target = 0;
    int64_t at = 0;
    WalkSongTime([&](int32_t k, int64_t units) {
        target = k;
        at = units;
        return SongTimeMs(units) >= ms;
    });
    TPlayRequest r = Ask(TPlayAsk::Seek);
    r.Target = PlaceAt(target, at);
    r.Target.At.Behind = std::max<int64_t>(at - asked, 0);
    r.Target.DelayNs = SongTimeNs(r.Target.At.Behind);
    r.SongLength = SongLengthFromFirstNote();
    AskPlayer(r);
    // The strips show the instruments in force there.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        if (r.Target.Programs[ch] >= 0)
            MapStripEntry(ch);
    return true;
}
