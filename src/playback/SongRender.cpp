#include "SongRender.h"

#include "EventRules.h"
#include "PlayClock.h"

#include <algorithm>

namespace {

int64_t Ns(TPlayTime t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

} // namespace

int64_t WalkSong(const TSongSnapshot& song, TRenderTarget& target) {
    const size_t count = std::min(song.Events.size(), song.Deltas.size());
    int64_t tempo = song.Tempo;
    TEventSettings settings;
    settings.Transpose = song.Transpose;
    settings.MainLevel = song.MainLevel;
    bool firstNote = true;
    TPlayClock clock;
    clock.Anchor(TPlayTime{});
    auto send = [&](TMidiShortMessage m) { return target.Send(Ns(clock.Deadline()), m); };

    for (size_t i = 0; i < count; ++i) {
        const TMidiShortMessage event = song.Events[i];
        if (event.Bytes[0] == 0x00 && event.Bytes[1] == InternalEventTempo)
            tempo = TempoSlot(event) < song.Tempos.size() ? song.Tempos[TempoSlot(event)] : 0;
        settings.Channel = song.Channels[(event.Bytes[0] & 0x0F) + 1];
        const TRuledEvent r = ApplyEventRules(event, settings);
        if (r.AudibleNoteOn && firstNote) {
            // Silence before the first audible note is skipped.
            firstNote = false;
            clock.Anchor(TPlayTime{});
        }
        if (r.HasFirst && !send(r.First))
            return -1;
        if (i == 0) {
            // What the strips ask for goes out before the first event, as
            // the player's first batch sends it.
            for (int ch = 1; ch <= MidiChannels; ++ch) {
                const TChannelAskMessages ask = ChannelAskMessages(ch, song.Asks[ch], song.Channels[ch]);
                for (int k = 0; k < ask.Count; ++k)
                    if (!send(ask.Messages[k]))
                        return -1;
            }
        }
        if (r.Send && event.Bytes[0] >= 0x80 && !send(r.Message))
            return -1;
        // Until the first audible note everything goes out at the start.
        if (i + 1 < count && !firstNote)
            clock.Advance(song.Deltas[i + 1], tempo, song.Division, song.TempoPercent);
    }
    return Ns(clock.Deadline());
}
