#include "EventRules.h"

#include <algorithm>

namespace {

uint8_t Limit127(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 127)); }

uint8_t Transposed(uint8_t pitch) { return Limit127(int64_t(pitch) + MidiTranspose.load(std::memory_order_relaxed)); }

} // namespace

TRuledEvent ApplyEventRules(TMidiShortMessage m) {
    TRuledEvent r;
    const uint8_t status = m.Bytes[0];
    const int ch = (status & 0x0F) + 1;
    switch (status & 0xF0) {
    case 0x90: {
        const bool checked = MidiDataChecked[ch].load(std::memory_order_relaxed);
        r.AudibleNoteOn = checked;
        __int128 velocity = __int128(m.Bytes[2]) * MidiDataMixer[ch].load(std::memory_order_relaxed) *
                            MidiDataMixer[0].load(std::memory_order_relaxed) / 4096;
        m.Bytes[2] = Limit127(int64_t(std::clamp<__int128>(velocity, 0, 127)));
        if (!checked) {
            m.Bytes[0] = uint8_t(0x80 + ch - 1);
            if (ch != 10)
                m.Bytes[1] = Transposed(m.Bytes[1]);
        } else if (!MidiDataRhythm[ch].load(std::memory_order_relaxed) && ch != 10) {
            m.Bytes[1] = Transposed(m.Bytes[1]);
        }
        break;
    }
    case 0x80:
        // Under transposition a note off goes out twice: as stored, and moved.
        if (MidiTranspose.load(std::memory_order_relaxed) != 0) {
            r.HasFirst = true;
            r.First = m;
            m.Bytes[1] = Transposed(m.Bytes[1]);
        }
        break;
    case 0xB0:
        if (m.Bytes[1] == 10)
            m.Bytes[2] = MidiDataPanorama[ch].load(std::memory_order_relaxed);
        r.Send = m.Bytes[1] != 32;
        break;
    case 0xC0: {
        const uint8_t chosen = MidiDataComboBoxValue[ch].load(std::memory_order_relaxed);
        m.Bytes[1] = chosen < 128 ? chosen : 0;
        break;
    }
    default:
        break;
    }
    r.Message = m;
    return r;
}

int ChannelAskMessages(int ch, const TChannelAsk& ask, TMidiShortMessage out[2]) {
    const uint8_t c = uint8_t(ch - 1);
    int n = 0;
    if (ask.Pan)
        out[n++] = MakeShortMessage(uint8_t(0xB0 + c), 10, MidiDataPanorama[ch].load(std::memory_order_relaxed));
    if (ask.Program)
        out[n++] = MakeShortMessage(uint8_t(0xC0 + c), MidiDataComboBoxValue[ch].load(std::memory_order_relaxed));
    else if (ask.NoProgram)
        out[n++] = MakeShortMessage(uint8_t(0xC0 + c), 0);
    return n;
}
