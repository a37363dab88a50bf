/*
 * Rewrites song messages by the user's settings and holds the few values that threads share. The
 * rule functions work only from their arguments; the caller fetches the shared choices and puts
 * them into the settings. Each shared value is a relaxed atomic that stands alone, so no order
 * between two of them may be relied on. TLevelledVolumes is kept apart from these and relies on
 * being told of each volume message that goes out.
 */
#include "EventRules.h"

#include <algorithm>
#include <atomic>

namespace {

// The arrays here are indexed by channel number from 1; slot 0 stands for no channel.
std::atomic<bool> ProgramChosen[MidiChannels + 1];
std::atomic<bool> PanChosen[MidiChannels + 1];
std::atomic<uint16_t> SongDrums{1u << 9};
// Each slot is spelled out because one left out would start at 0, which is a real pan position.
std::atomic<int> SongPans[MidiChannels + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

bool ChannelValid(int ch) { return ch >= 1 && ch <= MidiChannels; }

uint8_t Limit127(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 127)); }

// The sum is made in 64 bits and then limited, so an extreme transposition cannot wrap: 120 moved
// by 12 gives 127.
uint8_t Transposed(uint8_t pitch, int32_t transpose) { return Limit127(int64_t(pitch) + transpose); }

} // namespace

TStripChoice LiveStripChoice(int ch) {
    if (!ChannelValid(ch))
        return {};
    return {ProgramChosen[ch].load(std::memory_order_relaxed), PanChosen[ch].load(std::memory_order_relaxed)};
}

void SetStripChoice(int ch, TStripChoice choice) {
    if (!ChannelValid(ch))
        return;
    ProgramChosen[ch].store(choice.Program, std::memory_order_relaxed);
    PanChosen[ch].store(choice.Pan, std::memory_order_relaxed);
}

uint16_t SongDrumChannels() { return SongDrums.load(std::memory_order_relaxed); }

void SetSongDrumChannels(uint16_t drums) { SongDrums.store(drums, std::memory_order_relaxed); }

int SongPanNow(int ch) { return ChannelValid(ch) ? SongPans[ch].load(std::memory_order_relaxed) : -1; }

void NoteSongPan(int ch, int pan) {
    if (ChannelValid(ch))
        SongPans[ch].store(pan, std::memory_order_relaxed);
}

void ForgetSongPans() {
    for (std::atomic<int>& pan : SongPans)
        pan.store(-1, std::memory_order_relaxed);
}

TRuledEvent ApplyEventRules(TMidiShortMessage m, const TEventSettings& s) {
    TRuledEvent r;
    const uint8_t status = m.Bytes[0];
    const int ch = (status & 0x0F) + 1;
    switch (status & 0xF0) {
    case 0x90: {
        r.AudibleNoteOn = s.Channel.Checked;
        // A muted channel still sends a note off in place of the note on, with the channel bits
        // unchanged.
        if (!s.Channel.Checked) {
            m.Bytes[0] = uint8_t(0x80 + ch - 1);
            if (ch != 10)
                m.Bytes[1] = Transposed(m.Bytes[1], s.Transpose);
        } else if (!s.Channel.Rhythm && ch != 10) {
            m.Bytes[1] = Transposed(m.Bytes[1], s.Transpose);
        }
        break;
    }
    case 0x80:
        // Under transposition a note off goes out twice: as stored, and moved.
        if (s.Transpose != 0) {
            // The note on may have gone out at either pitch, depending on the rhythm flag at that
            // time. With a transposition of 2, a note off for 60 releases 60 and then 62.
            r.HasFirst = true;
            r.First = m;
            m.Bytes[1] = Transposed(m.Bytes[1], s.Transpose);
        }
        break;
    case 0xB0:
        if (m.Bytes[1] == 7)
            m.Bytes[2] = LevelledVolume(m.Bytes[2], s.Channel.Level, s.MainLevel);
        if (m.Bytes[1] == 10 && s.Choice.Pan)
            m.Bytes[2] = s.Channel.Pan;
        break;
    case 0xC0:
        if (s.Choice.Program)
            m.Bytes[1] = s.Channel.Program < 128 ? s.Channel.Program : 0;
        break;
    default: break;
    }
    r.Message = m;
    return r;
}

// ch must be 1..16, as it is not checked. The two program branches exclude each other, so with the
// pan at most two messages are written.
TChannelAskMessages ChannelAskMessages(int ch, const TChannelAsk& ask, const TChannelSettings& settings, bool chosen) {
    const uint8_t c = uint8_t(ch - 1);
    TChannelAskMessages out;
    if (ask.Pan)
        out.Messages[out.Count++] = MakeShortMessage(uint8_t(0xB0 + c), 10, settings.Pan);
    // A channel without a program of its own takes the user's instrument
    // where the user chose one, else program 0.
    if (ask.Program || (chosen && !ask.ProgramSet)) {
        out.Messages[out.Count++] = MakeShortMessage(uint8_t(0xC0 + c), settings.Program);
        out.ProgramSent = true;
    } else if (!ask.ProgramSet) {
        out.Messages[out.Count++] = MakeShortMessage(uint8_t(0xC0 + c), 0);
        out.DefaultProgram = true;
    }
    return out;
}

uint8_t LevelledVolume(uint8_t songVolume, int32_t level, int32_t mainLevel) {
    // The product of a volume and two 32-bit levels can exceed 64 bits, hence the wider type,
    // limited before it is narrowed. Volume 100 at levels 32 and 64 gives 204800 / 4096 = 50.
    const __int128 v = __int128(songVolume & 0x7F) * level * mainLevel / 4096;
    return Limit127(int64_t(std::clamp<__int128>(v, 0, 127)));
}

void TLevelledVolumes::Fresh() {
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        song_[ch] = 100;
        sent_[ch] = 100;
    }
}

void TLevelledVolumes::Passed(TMidiShortMessage m, TMidiShortMessage sent) {
    if ((m.Bytes[0] & 0xF0) != 0xB0 || m.Bytes[1] != 7)
        return;
    const int ch = (m.Bytes[0] & 0x0F) + 1;
    // The unscaled value is kept so that a later level change scales what the song wrote, not a
    // result already scaled.
    song_[ch] = m.Bytes[2] & 0x7F;
    sent_[ch] = sent.Bytes[2];
}

bool TLevelledVolumes::Due(int ch, const TEventSettings& s, TMidiShortMessage& out) {
    if (!ChannelValid(ch))
        return false;
    const uint8_t wanted = LevelledVolume(song_[ch], s.Channel.Level, s.MainLevel);
    if (sent_[ch] == wanted)
        return false;
    // Recorded before the caller has sent it, so a true result obliges the caller to send out.
    // After Fresh, a channel at level 32 with main level 64 yields 50 once, then nothing until a
    // level or volume changes.
    sent_[ch] = wanted;
    out = MakeShortMessage(uint8_t(0xB0 + ch - 1), 7, wanted);
    return true;
}
