/*
 * Turns a song copy into the timed messages that playing it would send, without waiting in real
 * time. TakeSongOutput gathers the snapshot, strip choices and mode. WalkSong then steps a play
 * clock through the events, passes each event through the event rules and hands the results to the
 * target. Until the requested start is reached, events only move the clock and the tempo. At the
 * start, the mode and the chased state go out first, then the strips' requests, then the events
 * themselves.
 */
#include "SongRender.h"

#include "ChannelChase.h"
#include "PlayClock.h"

#include <algorithm>

namespace {

int64_t Ns(TPlayTime t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

} // namespace

TSongOutput TakeSongOutput(const TMidiData& image, const std::string& bank) {
    TSongOutput s(TakeSongSnapshot(image, bank));
    // Channels count from 1 here, so element 0 keeps its default value.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        s.Choices[ch] = LiveStripChoice(ch);
    s.Mode = {Song().MidiStandard, SongDrumChannels()};
    return s;
}

// A false from the target ends the walk with -1. If the song ends before StartMs, or a later start
// is asked for and no note is audible, nothing is sent and the result is 0.
int64_t WalkSong(const TSongOutput& song, TRenderTarget& target) {
    // The shorter table sets the limit, so both Events[i] and Deltas[i] exist for each i.
    const size_t count = std::min(song.Events.size(), song.Deltas.size());
    const int64_t startNs = std::max<int64_t>(song.StartMs, 0) * 1000000;
    int64_t tempo = song.Tempo;
    TEventSettings settings;
    settings.Transpose = song.Transpose;
    settings.MainLevel = song.MainLevel;
    bool firstNote = true;
    bool started = false; // the start was reached: messages go out from here
    TPlayClock clock;
    clock.Anchor(TPlayTime{});
    // With StartMs 2000, an event at 2500 ms of song time gets 500000000 ns. Times before the
    // start become 0.
    auto at = [&] { return std::max<int64_t>(Ns(clock.Deadline()) - startNs, 0); };
    // Loads the settings of the message's own channel before the rules run: status 0x93 has low
    // bits 3 and so uses channel 4.
    auto ruled = [&](TMidiShortMessage m) {
        const int ch = (m.Bytes[0] & 0x0F) + 1;
        settings.Channel = song.Channels[ch];
        settings.Choice = song.Choices[ch];
        return ApplyEventRules(m, settings);
    };
    // A SysEx number outside the table is skipped and counts as success, so it doesn't stop the
    // walk. Entry 0 is never sent.
    auto sendSysEx = [&](TMidiShortMessage m) {
        const uint32_t n = SysExNumber(m);
        return n < 1 || n >= song.SysEx.size() || target.SendSysEx(at(), song.SysEx[n]);
    };
    // The song's channels afresh and its state at event i.
    TLevelledVolumes volumes;
    auto start = [&](size_t i) {
        if (!target.SendMode(at(), song.Mode))
            return false;
        // volumes sees each chased message, even one that isn't sent, because asks() relies on it
        // afterwards to decide which channels still need a volume.
        for (const TMidiShortMessage m : ChaseMessages(song.Events.data(), int32_t(i), song.SysEx)) {
            const TRuledEvent r = ruled(m);
            volumes.Passed(m, r.Message);
            if (IsSysExEvent(m) ? !sendSysEx(m) : r.Send && !target.Send(at(), r.Message))
                return false;
        }
        return true;
    };
    // What the strips ask for, before the first event sent, as the
    // player's first batch sends it.
    auto asks = [&] {
        for (int ch = 1; ch <= MidiChannels; ++ch) {
            const TChannelAskMessages ask =
                ChannelAskMessages(ch, song.Asks[ch], song.Channels[ch], song.Choices[ch].Program);
            for (int k = 0; k < ask.Count; ++k)
                if (!target.Send(at(), ask.Messages[k]))
                    return false;
            // A channel whose levels are not neutral starts at its level, as
            // the player starts it.
            settings.Channel = song.Channels[ch];
            TMidiShortMessage volume;
            if (volumes.Due(ch, settings, volume) && !target.Send(at(), volume))
                return false;
        }
        return true;
    };

    for (size_t i = 0; i < count; ++i) {
        const TMidiShortMessage event = song.Events[i];
        // The new tempo applies from the next delta on, since the clock advances at the end of the
        // loop. A slot beyond the table gives 0.
        if (event.Bytes[0] == 0x00 && event.Bytes[1] == InternalEventTempo)
            tempo = TempoSlot(event) < song.Tempos.size() ? song.Tempos[TempoSlot(event)] : 0;
        const TRuledEvent r = ruled(event);
        if (r.AudibleNoteOn && firstNote) {
            // Silence before the first audible note is skipped.
            firstNote = false;
            clock.Anchor(TPlayTime{});
        }
        // With StartMs 1000 and events at 400 and 1200 ms, the second one starts the output and is
        // sent at 200 ms.
        const bool starting = !started && (startNs == 0 || (!firstNote && Ns(clock.Deadline()) >= startNs));
        if (starting) {
            started = true;
            if (!start(i))
                return -1;
        }
        if (started) {
            if (r.HasFirst && !target.Send(at(), r.First))
                return -1;
            // asks() changes settings.Channel, but r is already made and ruled() sets the channel
            // again for the next event.
            if (starting && !asks())
                return -1;
            // Status bytes below 0x80 are internal events such as tempo changes, not MIDI
            // messages, so they stay out of the output.
            if (IsSysExEvent(event) ? !sendSysEx(event)
                                    : r.Send && event.Bytes[0] >= 0x80 && !target.Send(at(), r.Message))
                return -1;
        }
        // Until the first audible note everything goes out at the start.
        if (i + 1 < count && !firstNote)
            clock.Advance(song.Deltas[i + 1], tempo, song.Division, song.TempoPercent);
    }
    // The clock moves only when another event follows, so it now stands at the last event.
    return at();
}
