#include "SysExMessages.h"

namespace {

uint8_t At(const std::string& m, size_t i) { return i < m.size() ? uint8_t(m[i]) : 0; }

// Whether the message is exactly these bytes after its F0 (0xFF: any byte),
// then F7, with room for a GS checksum where checksum is set.
bool Matches(const std::string& m, std::initializer_list<int> bytes, bool checksum = false) {
    const size_t length = 1 + bytes.size() + (checksum ? 1 : 0) + 1;
    if (m.size() != length || At(m, 0) != 0xF0 || At(m, length - 1) != 0xF7)
        return false;
    size_t i = 1;
    for (int b : bytes) {
        if (b != 0xFF && At(m, i) != b)
            return false;
        ++i;
    }
    return true;
}

// A GS part number (the low nibble of the address's middle byte) as its
// channel: part 10 is 0, parts 1..9 are 1..9, parts 11..16 are A..F.
int GsPartChannel(uint8_t nibble) {
    if (nibble == 0)
        return 9;
    return nibble <= 9 ? nibble - 1 : nibble;
}

} // namespace

TSysExMeaning ReadSysEx(const std::string& m) {
    TSysExMeaning r;
    const uint8_t maker = At(m, 1);
    if (maker == 0x7E && (Matches(m, {0x7E, 0xFF, 0x09, 0x01}) || Matches(m, {0x7E, 0xFF, 0x09, 0x03}))) {
        r.Kind = TSysExKind::Reset;
        r.Standard = At(m, 4) == 0x03 ? MidiStandardGM2 : MidiStandardGM;
    } else if (maker == 0x7F && Matches(m, {0x7F, 0xFF, 0x04, 0xFF, 0xFF, 0xFF})) {
        const int value = At(m, 5) | (At(m, 6) << 7);
        switch (At(m, 4)) {
        case 0x01:
            r.Kind = TSysExKind::MasterVolume;
            r.Value = value;
            break;
        case 0x03:
            r.Kind = TSysExKind::MasterFine;
            r.Value = (value - 8192) * 100 / 8192;
            break;
        case 0x04:
            r.Kind = TSysExKind::MasterCoarse;
            r.Value = At(m, 6) - 64;
            break;
        default: break;
        }
    } else if (maker == 0x41 && At(m, 3) == 0x42 && At(m, 4) == 0x12) {
        // Roland GS, data set 1: address, value, checksum.
        if (Matches(m, {0x41, 0xFF, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xFF}, true)) {
            r.Kind = TSysExKind::Reset;
            r.Standard = MidiStandardGS;
        } else if (Matches(m, {0x41, 0xFF, 0x42, 0x12, 0x40, 0xFF, 0x15, 0xFF}, true) && (At(m, 6) & 0xF0) == 0x10) {
            r.Kind = TSysExKind::DrumPart;
            r.Channel = GsPartChannel(At(m, 6) & 0x0F);
            r.Value = At(m, 8) != 0;
        } else if (Matches(m, {0x41, 0xFF, 0x42, 0x12, 0x40, 0x00, 0x04, 0xFF}, true)) {
            r.Kind = TSysExKind::MasterVolume;
            r.Value = At(m, 8) * 16383 / 127;
        }
    } else if (maker == 0x43 && (At(m, 2) & 0xF0) == 0x10 && At(m, 3) == 0x4C) {
        // Yamaha XG parameter change: address high, mid, low, value.
        if (Matches(m, {0x43, 0xFF, 0x4C, 0x00, 0x00, 0x7E, 0x00}) ||
            Matches(m, {0x43, 0xFF, 0x4C, 0x00, 0x00, 0x7F, 0x00})) {
            r.Kind = TSysExKind::Reset;
            r.Standard = MidiStandardXG;
        } else if (Matches(m, {0x43, 0xFF, 0x4C, 0x08, 0xFF, 0x07, 0xFF}) && At(m, 5) < 16) {
            r.Kind = TSysExKind::DrumPart;
            r.Channel = At(m, 5);
            r.Value = At(m, 7) != 0;
        }
    }
    return r;
}
