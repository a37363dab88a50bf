/*
 * Works out from a song's events and SysEx messages which MIDI standard it follows and how each
 * channel stands at its first note. Meaning classifies a single message; DetectStandard scans the
 * whole song for the standard, and ReadSongStandard then walks the events again to collect banks
 * and drum parts under that standard. The standard has to be known before the second walk, because
 * the same bank number makes a drum part in one standard and not in another. FindSongStandard
 * stores the result in the song, and TakeSongStandard copies the drum flags to the session.
 */
#include "SongStandard.h"

#include <algorithm>

namespace {

// What one SysEx message means here.
enum class TSysExKind {
    // Whatever matches no pattern below; such a message has no influence on the result.
    Other,
    GmOn,     // F0 7E dev 09 01 F7
    Gm2On,    // F0 7E dev 09 03 F7
    GsReset,  // F0 41 dev 42 12 40 00 7F 00 41 F7; or the SC-88's mode set, F0 41 dev 42 12 00 00 7F 0m cs F7
    XgOn,     // F0 43 1n 4C 00 00 7E 00 F7; or XG's all-parameter reset, F0 43 1n 4C 00 00 7F 00 F7
    GsRhythm, // F0 41 dev 42 12 40 1x 15 mm cs F7: part x a drum part (mm 1, 2) or melodic (mm 0)
    GsOther,  // another Roland GS parameter (F0 41 dev 42 12 ...)
    XgOther   // another Yamaha XG parameter (F0 43 1n 4C ...)
};

struct TSysExMeaning {
    TSysExKind Kind = TSysExKind::Other;
    int Channel = 0;   // GsRhythm: the part's channel, 1..16
    bool Drum = false; // GsRhythm: the part plays a drum map
};

// Reads 0 past the end, so short messages can be tested without a length check. The cast keeps
// bytes from 0x80 up from comparing as negative numbers.
uint8_t ByteAt(const std::string& m, size_t i) { return i < m.size() ? uint8_t(m[i]) : 0; }

// The length must be equal too, so a message with extra bytes before F7 does not match.
bool Matches(const std::string& m, std::initializer_list<int> pattern) {
    // -1 in the pattern matches any byte.
    if (m.size() != pattern.size())
        return false;
    size_t i = 0;
    for (int p : pattern) {
        if (p >= 0 && ByteAt(m, i) != uint8_t(p))
            return false;
        ++i;
    }
    return true;
}

// The exact patterns come before the general ones: a GS reset would also pass the GsOther test,
// and XG On the XgOther test.
TSysExMeaning Meaning(const std::string& m) {
    TSysExMeaning r;
    if (Matches(m, {0xF0, 0x7E, -1, 0x09, 0x01, 0xF7}))
        r.Kind = TSysExKind::GmOn;
    else if (Matches(m, {0xF0, 0x7E, -1, 0x09, 0x03, 0xF7}))
        r.Kind = TSysExKind::Gm2On;
    else if (Matches(m, {0xF0, 0x41, -1, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}) ||
             Matches(m, {0xF0, 0x41, -1, 0x42, 0x12, 0x00, 0x00, 0x7F, -1, -1, 0xF7}))
        r.Kind = TSysExKind::GsReset;
    else if ((Matches(m, {0xF0, 0x43, -1, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}) ||
              Matches(m, {0xF0, 0x43, -1, 0x4C, 0x00, 0x00, 0x7F, 0x00, 0xF7})) &&
             (ByteAt(m, 2) & 0xF0) == 0x10)
        r.Kind = TSysExKind::XgOn;
    else if (Matches(m, {0xF0, 0x41, -1, 0x42, 0x12, 0x40, -1, 0x15, -1, -1, 0xF7}) && (ByteAt(m, 6) & 0xF0) == 0x10) {
        // Block 0 is part 10, blocks 1..9 parts 1..9, blocks A..F parts 11..16.
        const int block = ByteAt(m, 6) & 0x0F;
        r.Kind = TSysExKind::GsRhythm;
        // A second byte pair of 40 10 gives block 0 and channel 10, 40 19 gives channel 9, and 40
        // 1A gives block 10 and channel 11.
        r.Channel = block == 0 ? 10 : block <= 9 ? block : block + 1;
        r.Drum = ByteAt(m, 8) != 0;
    } else if (m.size() >= 6 && ByteAt(m, 1) == 0x41 && ByteAt(m, 3) == 0x42 && ByteAt(m, 4) == 0x12)
        r.Kind = TSysExKind::GsOther;
    else if (m.size() >= 5 && ByteAt(m, 1) == 0x43 && (ByteAt(m, 2) & 0xF0) == 0x10 && ByteAt(m, 3) == 0x4C)
        r.Kind = TSysExKind::XgOther;
    return r;
}

bool IsReset(TSysExKind kind) {
    return kind == TSysExKind::GmOn || kind == TSysExKind::Gm2On || kind == TSysExKind::GsReset ||
           kind == TSysExKind::XgOn;
}

// Meant for kinds that IsReset accepts; GmOn is served by the default, as any other kind would be.
TMidiStandard StandardOfReset(TSysExKind kind) {
    switch (kind) {
    case TSysExKind::Gm2On: return MidiStandardGM2;
    case TSysExKind::GsReset: return MidiStandardGS;
    case TSysExKind::XgOn: return MidiStandardXG;
    default: return MidiStandardGM;
    }
}

// Messages are numbered from 1, so number 0 and numbers past the table yield null and the event
// counts as having no message.
const std::string* MessageOf(TMidiShortMessage ev, const std::vector<std::string>& sysex) {
    const uint32_t n = SysExNumber(ev);
    return n >= 1 && n < sysex.size() ? &sysex[n] : nullptr;
}

// A note-on with velocity 0 is a note-off in MIDI and must not count as the first note.
bool IsNoteOn(TMidiShortMessage ev) { return (ev.Bytes[0] & 0xF0) == 0x90 && ev.Bytes[2] != 0; }

TMidiStandard DetectStandard(const TMidiShortMessage* events, int32_t count, const std::vector<std::string>& sysex) {
    bool resetFound = false, noteSeen = false, gsParameter = false, xgParameter = false, xgBank = false,
         gm2Bank = false;
    TMidiStandard byReset = MidiStandardGM;
    for (int32_t i = 0; i < count; ++i) {
        const TMidiShortMessage ev = events[i];
        if (IsNoteOn(ev))
            noteSeen = true;
        // Controller 0 is the bank select MSB.
        if ((ev.Bytes[0] & 0xF0) == 0xB0 && ev.Bytes[1] == 0) {
            xgBank = xgBank || ev.Bytes[2] == 127;
            gm2Bank = gm2Bank || ev.Bytes[2] == 120 || ev.Bytes[2] == 121;
        }
        const std::string* message = IsSysExEvent(ev) ? MessageOf(ev, sysex) : nullptr;
        if (!message)
            continue;
        const TSysExKind kind = Meaning(*message).Kind;
        // The last reset before the first note; after it, only a first one.
        if (IsReset(kind) && (!noteSeen || !resetFound)) {
            // GM On followed by a GS reset, both before any note, gives GS. With a note between
            // the two, GM stays. If both come after the first note, the earlier one counts.
            byReset = StandardOfReset(kind);
            resetFound = true;
        }
        gsParameter = gsParameter || kind == TSysExKind::GsRhythm || kind == TSysExKind::GsOther;
        xgParameter = xgParameter || kind == TSysExKind::XgOther;
    }
    // Evidence is weighed from strong to weak: a reset outranks parameters, and GS parameters
    // outrank signs of XG when a song has both.
    if (resetFound)
        return byReset;
    if (gsParameter)
        return MidiStandardGS;
    if (xgParameter || xgBank)
        return MidiStandardXG;
    if (gm2Bank)
        return MidiStandardGM2;
    return MidiStandardGM;
}

} // namespace

TSongStandard ReadSongStandard(const TMidiShortMessage* events, int32_t count, const std::vector<std::string>& sysex,
                               int32_t choice) {
    TSongStandard r;
    // A null table or a negative count is read as a song without events, which gives the defaults.
    count = events ? std::max(count, 0) : 0;
    // The choice is one more than the enum value, so choice 3 becomes TMidiStandard(2). This
    // relies on the enum's order GM, GM2, GS, XG.
    r.Standard = choice >= 1 && choice <= 4 ? TMidiStandard(choice - 1) : DetectStandard(events, count, sysex);
    auto reset = [&](int ch) {
        r.Channels[ch] = TMidiChannelStart{};
        r.Channels[ch].Drum = ch == 10;
    };
    // Set at a channel's first note. From then on its bank and drum flag are frozen, whatever
    // resets or bank selects follow.
    bool started[MidiChannels + 1] = {};
    // Channels still without a note; once all 16 have played, nothing later can alter the result
    // and the walk ends.
    int waiting = MidiChannels;
    for (int ch = 1; ch <= MidiChannels; ++ch)
        reset(ch);
    for (int32_t i = 0; i < count && waiting > 0; ++i) {
        const TMidiShortMessage ev = events[i];
        const int ch = (ev.Bytes[0] & 0x0F) + 1;
        const uint8_t kind = ev.Bytes[0] & 0xF0;
        if (const std::string* message = IsSysExEvent(ev) ? MessageOf(ev, sysex) : nullptr) {
            const TSysExMeaning meaning = Meaning(*message);
            // Any reset counts here, even one of a standard other than r.Standard, and it discards
            // the banks gathered so far on channels not yet started.
            for (int c = 1; c <= MidiChannels; ++c)
                if (!started[c] && IsReset(meaning.Kind))
                    reset(c);
            if (meaning.Kind == TSysExKind::GsRhythm && r.Standard == MidiStandardGS && !started[meaning.Channel])
                r.Channels[meaning.Channel].Drum = meaning.Drum;
        } else if (kind == 0xB0 && (ev.Bytes[1] == 0 || ev.Bytes[1] == 32) && !started[ch]) {
            TMidiChannelStart& start = r.Channels[ch];
            start.BankSet = true;
            // The LSB is recorded but never decides about drums; that is left to the MSB.
            if (ev.Bytes[1] == 32) {
                start.BankLsb = ev.Bytes[2];
                continue;
            }
            start.BankMsb = ev.Bytes[2];
            // Under XG every MSB decides, so bank 0 turns even channel 10 melodic. Under GM2 only
            // 120 and 121 do, and under GM and GS the bank leaves the flag alone.
            if (r.Standard == MidiStandardXG)
                start.Drum = start.BankMsb >= 126;
            else if (r.Standard == MidiStandardGM2 && (start.BankMsb == 120 || start.BankMsb == 121))
                start.Drum = start.BankMsb == 120;
        } else if (IsNoteOn(ev) && !started[ch]) {
            started[ch] = true;
            --waiting;
        }
    }
    return r;
}

void ApplySongStandard() {
    // Finding comes first, since TakeSongStandard reads the channel starts it stores.
    FindSongStandard();
    TakeSongStandard();
}

void FindSongStandard() {
    const int32_t count = Song().PlayCount();
    const TSongStandard song =
        ReadSongStandard(Song().MidiEvents.data(), count, Song().MidiSysEx, Song().MidiStandardChoice);
    Song().MidiStandard = song.Standard;
    for (int ch = 1; ch <= MidiChannels; ++ch)
        Song().MidiChannelStart[ch] = song.Channels[ch];
}

void TakeSongStandard() {
    for (int ch = 1; ch <= MidiChannels; ++ch)
        MidiDataRhythm[ch] = Song().MidiChannelStart[ch].Drum;
}

const char* StandardName(TMidiStandard standard) {
    switch (standard) {
    case MidiStandardGM2: return "GM2";
    case MidiStandardGS: return "GS";
    case MidiStandardXG: return "XG";
    default: return "GM";
    }
}
