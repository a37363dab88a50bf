/*
 * Folds the events before a position into one record per channel, then turns each record into
 * messages that rebuild it. Later values overwrite earlier ones, so a long passage shrinks to what
 * is still in force. SysEx messages skip the records: they are copied to the output as they are
 * met and so come before the channel messages. A SysEx reset empties both the output and the
 * records.
 */
#include "ChannelChase.h"

#include "SysExMessages.h"

#include <algorithm>
#include <array>

namespace {

// Lies outside the 7-bit and 14-bit ranges, so a value of 0 the song wrote stays distinct from
// none written.
constexpr int None = -1;

// A registered (101/100) or non-registered (99/98) parameter and its value.
struct TParameter {
    bool Registered;
    int Msb, Lsb;
    int ValueMsb = None, ValueLsb = None;
};

struct TChannelState {
    std::array<int, 128> Controllers;
    int Program = None;
    int ProgramBankMsb = None, ProgramBankLsb = None; // the bank in force at the program change
    int Bend = None;                                  // 14 bits
    int Pressure = None;
    bool RegisteredSelected = true; // which kind of parameter the song selected last
    std::vector<TParameter> Parameters;
    TChannelState() { Controllers.fill(None); }
};

// These mean something only together with a parameter number, so Emit leaves them out of its plain
// controller loop and sends them parameter by parameter.
bool IsParameterController(int c) { return c == 6 || c == 38 || (c >= 96 && c <= 101); }

// The value of a data entry goes to the parameter selected now.
void DataEntry(TChannelState& s, int controller, int value) {
    const bool registered = s.RegisteredSelected;
    const int msb = s.Controllers[registered ? 101 : 99], lsb = s.Controllers[registered ? 100 : 98];
    if (msb == None || lsb == None || (registered && msb == 127 && lsb == 127))
        return; // no parameter selected, or the null parameter
    auto p = std::find_if(s.Parameters.begin(), s.Parameters.end(), [&](const TParameter& q) {
        return q.Registered == registered && q.Msb == msb && q.Lsb == lsb;
    });
    // Parameters stay in the order of their first data entry; a later entry for the same number
    // updates the one already there.
    if (p == s.Parameters.end())
        p = s.Parameters.insert(s.Parameters.end(), TParameter{registered, msb, lsb});
    // A step that arrives before any high byte has no known base and changes nothing; a step up
    // from 127 stays at 127.
    if (controller == 6)
        p->ValueMsb = value;
    else if (controller == 38)
        p->ValueLsb = value;
    else if (p->ValueMsb != None) // increment (96) or decrement (97) steps the high byte
        p->ValueMsb = std::clamp(p->ValueMsb + (controller == 96 ? 1 : -1), 0, 127);
}

void Control(TChannelState& s, int controller, int value) {
    // Controllers from 120 up are commands rather than lasting values, so they are not stored, and
    // Emit's loop can stop at 119.
    if (controller >= 120) {
        if (controller == 121) { // reset all controllers: as a synthesizer resets them
            // Bank, volume, pan and the two effect sends survive, as do the program and the
            // parameter values. The parameter selection does not, so a data entry after this is
            // ignored until the song selects again.
            const std::array<int, 128> kept = s.Controllers;
            s.Controllers.fill(None);
            for (int c : {0, 7, 10, 32, 91, 93})
                s.Controllers[c] = kept[c];
            s.Bend = None;
            s.Pressure = None;
        }
        return;
    }
    if (controller == 6 || controller == 38 || controller == 96 || controller == 97) {
        DataEntry(s, controller, value);
        return;
    }
    s.Controllers[controller] = value;
    // Either half switches the kind; DataEntry then pairs it with the last other half of that
    // kind.
    if (controller >= 98 && controller <= 101)
        s.RegisteredSelected = controller >= 100;
}

TMidiShortMessage Cc(int ch, int controller, int value) {
    return MakeShortMessage(uint8_t(0xB0 | ch), uint8_t(controller), uint8_t(value));
}

// The order matters: a bank must precede its program change, and a parameter number its data
// entry. Fields still at None send nothing.
void Emit(std::vector<TMidiShortMessage>& out, int ch, const TChannelState& s) {
    if (s.Program != None) {
        if (s.ProgramBankMsb != None)
            out.push_back(Cc(ch, 0, s.ProgramBankMsb));
        if (s.ProgramBankLsb != None)
            out.push_back(Cc(ch, 32, s.ProgramBankLsb));
        out.push_back(MakeShortMessage(uint8_t(0xC0 | ch), uint8_t(s.Program)));
    }
    // A bank selected after the program waits for the next program change.
    for (int c : {0, 32}) {
        const int atProgram = c == 0 ? s.ProgramBankMsb : s.ProgramBankLsb;
        // With bank 8, program 5 and then bank 16, the output is bank 8, program 5, bank 16: the
        // sounding instrument is right, and so is the next program change.
        if (s.Controllers[c] != None && (s.Program == None || s.Controllers[c] != atProgram))
            out.push_back(Cc(ch, c, s.Controllers[c]));
    }
    for (int c = 1; c < 120; ++c)
        if (c != 32 && !IsParameterController(c) && s.Controllers[c] != None)
            out.push_back(Cc(ch, c, s.Controllers[c]));
    for (const TParameter& p : s.Parameters) {
        if (p.ValueMsb == None && p.ValueLsb == None)
            continue;
        out.push_back(Cc(ch, p.Registered ? 101 : 99, p.Msb));
        out.push_back(Cc(ch, p.Registered ? 100 : 98, p.Lsb));
        if (p.ValueMsb != None)
            out.push_back(Cc(ch, 6, p.ValueMsb));
        if (p.ValueLsb != None)
            out.push_back(Cc(ch, 38, p.ValueLsb));
    }
    // The parameter the song selected last, or none.
    const bool registered = s.RegisteredSelected;
    const int msb = s.Controllers[registered ? 101 : 99], lsb = s.Controllers[registered ? 100 : 98];
    // Sending the values above moved the selection, and a data entry later in the song would reach
    // the wrong parameter without this. A half that is not set goes out as 127, so no selection at
    // all becomes 127/127, the null parameter.
    if (!s.Parameters.empty() || msb != None) {
        out.push_back(Cc(ch, registered ? 101 : 99, msb == None ? 127 : msb));
        out.push_back(Cc(ch, registered ? 100 : 98, lsb == None ? 127 : lsb));
    }
    // The low seven bits go first: the centre, 8192, is sent as 0 and 64.
    if (s.Bend != None)
        out.push_back(MakeShortMessage(uint8_t(0xE0 | ch), uint8_t(s.Bend & 0x7F), uint8_t(s.Bend >> 7)));
    if (s.Pressure != None)
        out.push_back(MakeShortMessage(uint8_t(0xD0 | ch), uint8_t(s.Pressure)));
}

} // namespace

std::vector<TMidiShortMessage> ChaseMessages(const TMidiShortMessage* events, int32_t target,
                                             const std::vector<std::string>& sysEx) {
    std::vector<TChannelState> channels(MidiChannels);
    std::vector<TMidiShortMessage> out;
    for (int32_t i = 0; i < target; ++i) { // the caller keeps target within events
        const TMidiShortMessage m = events[i];
        const int ch = m.Bytes[0] & 0x0F;
        TChannelState& s = channels[size_t(ch)];
        // The masks keep d1 within the 128 controller slots even if a stored byte has its high bit
        // set.
        const int d1 = m.Bytes[1] & 0x7F, d2 = m.Bytes[2] & 0x7F;
        switch (m.Bytes[0] & 0xF0) {
        case 0xB0: Control(s, d1, d2); break;
        case 0xC0:
            s.Program = d1;
            s.ProgramBankMsb = s.Controllers[0];
            s.ProgramBankLsb = s.Controllers[32];
            break;
        case 0xD0: s.Pressure = d1; break;
        case 0xE0: s.Bend = d1 | (d2 << 7); break;
        case 0xF0:
            if (IsSysExEvent(m)) {
                const uint32_t n = SysExNumber(m);
                // A number outside the list is not looked up, but its event is still passed on
                // below. A reset is added after the clearing, so it becomes the first message out.
                if (n >= 1 && n < sysEx.size() && ReadSysEx(sysEx[n]).Kind == TSysExKind::Reset) {
                    // A reset: nothing from before it is in force.
                    out.clear();
                    channels.assign(MidiChannels, TChannelState());
                }
                out.push_back(m);
            }
            break;
        default: break;
        }
    }
    for (int ch = 0; ch < MidiChannels; ++ch)
        Emit(out, ch, channels[size_t(ch)]);
    return out;
}
