#include "SongRender.h"

#include "EventRules.h"
#include "PlayClock.h"

#include <algorithm>

namespace {

int64_t Ns(TPlayTime t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

} // namespace

int64_t WalkSong(TRenderTarget& target) {
    const int32_t count = std::clamp<int32_t>(MidiEventIndexIn.load(), 0, MidiEventsMax);
    const int64_t division = MidiDivision.load(), percent = MidiTempoProcent.load();
    int64_t tempo = MidiTempo.load();
    bool firstNote = true;
    TPlayClock clock;
    clock.Anchor(TPlayTime{});
    auto send = [&](TMidiShortMessage m) { return target.Send(Ns(clock.Deadline()), m); };

    for (int32_t i = 0; i < count; ++i) {
        const TMidiShortMessage event = MidiEvents[i];
        if (event.Bytes[0] == 0x00 && event.Bytes[1] == InternalEventTempo)
            tempo = MidiTempos[event.Bytes[2]];
        const TRuledEvent r = ApplyEventRules(event);
        if (r.AudibleNoteOn && firstNote) {
            // Silence before the first audible note is skipped.
            firstNote = false;
            clock.Anchor(TPlayTime{});
        }
        if (r.HasFirst && !send(r.First))
            return -1;
        if (i == 0) {
            // What the strips ask for goes out before the first event, as
            // the player's first batch sends it: the pans the user set, the
            // instruments chosen, program 0 where the song has none.
            for (int ch = 1; ch <= MidiChannels; ++ch) {
                TChannelAsk ask;
                ask.Pan = MidiDataPanoramaChanged[ch].load(std::memory_order_relaxed);
                ask.Program = MidiDataComboBoxChanged[ch].load(std::memory_order_relaxed);
                ask.NoProgram = !ask.Program && !MidiProgramSet[ch].load(std::memory_order_relaxed);
                TMidiShortMessage out[2];
                for (int k = 0, n = ChannelAskMessages(ch, ask, out); k < n; ++k)
                    if (!send(out[k]))
                        return -1;
            }
        }
        if (r.Send && event.Bytes[0] >= 0x80 && !send(r.Message))
            return -1;
        // Until the first audible note everything goes out at the start.
        if (i + 1 < count && !firstNote)
            clock.Advance(MidiEventDelta[i + 1], tempo, division, percent);
    }
    return Ns(clock.Deadline());
}
