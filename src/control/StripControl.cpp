#include "StripControl.h"

#include "model/ChannelStrip.h"
#include "playback/EventRules.h"
#include "playback/PlayerTiming.h"
#include "smf/MidiFileReader.h"

#include <algorithm>

namespace {
bool ChannelValid(int ch) { return ch >= 1 && ch <= MidiChannels; }
} // namespace

void MapStripEntry(int ch) {
    if (!ChannelValid(ch))
        return;
    const int entry = ChannelStrips[ch].Entry;
    // A fixed entry or one of the General MIDI instruments: the user's
    // instrument, in place of the song's program changes.
    const bool chosen = entry >= 1 && entry < StripEntryCount;
    if (entry >= 1 && entry <= 5)
        MidiDataComboBoxValue[ch] = uint8_t(EntryPrograms[entry]);
    else if (entry >= FirstProgramEntry && entry < StripEntryCount) // the General MIDI instruments
        MidiDataComboBoxValue[ch] = uint8_t(entry - FirstProgramEntry);
    else if (entry <= 0)
        MidiDataComboBoxValue[ch] = MidiProgramSet[ch] ? MidiDataInstrumentOrg[ch].load() : uint8_t(0);
    // "Original" plays the song's own instruments, a drum part as one.
    MidiDataRhythm[ch] = entry == 5 || (!chosen && (SongDrumChannels() >> (ch - 1)) & 1);
    SetStripChoice(ch, {chosen, LiveStripChoice(ch).Pan});
}

std::string StripEntryHint(int ch) {
    if (!ChannelValid(ch))
        return "";
    const int entry = ChannelStrips[ch].Entry;
    const bool original = entry <= 0 || entry >= StripEntryCount;
    return original ? "Original=" + InstrumentString(MidiDataInstrumentOrg[ch] + 1) : std::string();
}

void StripEntryChosen(int ch, int entry) {
    if (!ChannelValid(ch))
        return;
    ChannelStrips[ch].Entry = entry;
    MapStripEntry(ch);
    MidiDataComboBoxChanged[ch] = true;
    MidiPlayWake();
}

void StripPanMoved(int ch, int position, TMidiData& image) {
    if (!ChannelValid(ch))
        return;
    ChannelStrips[ch].Pan = position;
    if (GetSystemState() == MidiStarting)
        return;
    image.PanoramaUserSet[ch] = true;
    MidiDataPanorama[ch] = uint8_t(std::clamp(position, 0, 127));
    SetStripChoice(ch, {LiveStripChoice(ch).Program, true});
    MidiDataPanoramaChanged[ch] = true;
    MidiPlayWake();
}

void StripChecked(int ch, bool checked) {
    if (!ChannelValid(ch))
        return;
    ChannelStrips[ch].Checked = checked;
    MidiDataChecked[ch] = checked;
    ChannelStripsSoloed = false;
    MidiPlayWake();
}

void MixerLevelMoved(int ch, int position) {
    if (ch == 0)
        MidiDataMixer[0] = position >= 1 && position <= 127 ? position : 64;
    else if (ChannelValid(ch))
        MidiDataMixer[ch] = std::clamp(position, 0, 127);
    else
        return;
    MidiPlayWake();
}

void StripSolo(int ch) {
    if (!ChannelValid(ch))
        return;
    for (int c = 1; c <= MidiChannels; ++c) {
        TChannelStrip& strip = ChannelStrips[c];
        if (!ChannelStripsSoloed)
            strip.CheckedBeforeSolo = strip.Checked;
        strip.Checked = c == ch;
        MidiDataChecked[c] = strip.Checked;
    }
    ChannelStripsSoloed = true;
    MidiPlayWake();
}

void StripUnsolo() {
    if (!ChannelStripsSoloed)
        return;
    for (int c = 1; c <= MidiChannels; ++c) {
        ChannelStrips[c].Checked = ChannelStrips[c].CheckedBeforeSolo;
        MidiDataChecked[c] = ChannelStrips[c].Checked;
    }
    ChannelStripsSoloed = false;
    MidiPlayWake();
}

void StripStep(int ch, const TMidiData& image) {
    if (!ChannelValid(ch))
        return;
    TChannelStrip& strip = ChannelStrips[ch];
    MidiDataChecked[ch] = strip.Checked;
    SetStripChoice(ch, {LiveStripChoice(ch).Program, image.PanoramaUserSet[ch]});
    // Until the user moves it, the pan bar shows the pan the song has set.
    if (!image.PanoramaUserSet[ch] && SongPanNow(ch) >= 0)
        strip.Pan = SongPanNow(ch);
    if (image.PanoramaUserSet[ch] && strip.Pan != MidiDataPanorama[ch]) {
        MidiDataPanorama[ch] = uint8_t(strip.Pan);
        MidiDataPanoramaChanged[ch] = true;
    }
    MapStripEntry(ch);
}

std::vector<TPreset> SongPresets() {
    std::vector<TPreset> presets;
    // The bank each channel selects at this point of the walk, read as the
    // song's standard reads bank selects (playback/FluidSynthOut.h), and the
    // banks it plays in (where a drop-down's instrument would be taken from).
    // (One walk over every event of the song, on the window thread when a
    // song comes up: the song and its standard are read once.)
    const TSong& song = Song();
    const TMidiStandard standard = song.MidiStandard;
    int msb[MidiChannels] = {}, lsb[MidiChannels] = {};
    bool drum[MidiChannels];
    for (int c = 0; c < MidiChannels; ++c)
        drum[c] = (SongDrumChannels() >> c) & 1;
    const auto bankOf = [&](int c) {
        if (drum[c])
            return 128;
        const bool lowByte =
            standard == MidiStandardXG || (standard == MidiStandardGM2 && (msb[c] == 120 || msb[c] == 121));
        return lowByte ? lsb[c] : msb[c];
    };
    std::vector<int> banksPlayed[MidiChannels];
    bool programmed[MidiChannels] = {};
    const auto played = [&](int c) {
        const int b = bankOf(c);
        if (!banksPlayed[c].empty() && banksPlayed[c].back() == b)
            return; // the bank of the channel's last note: known
        if (std::find(banksPlayed[c].begin(), banksPlayed[c].end(), b) == banksPlayed[c].end())
            banksPlayed[c].push_back(b);
    };
    const int32_t count = song.PlayCount();
    const TMidiShortMessage* events = song.MidiEvents.data();
    for (int32_t i = 0; i < count; ++i) {
        const TMidiShortMessage m = events[i];
        const int c = m.Bytes[0] & 0x0F;
        switch (m.Bytes[0] & 0xF0) {
        case 0xB0:
            if (m.Bytes[1] == 0) {
                msb[c] = m.Bytes[2] & 0x7F;
                if (standard == MidiStandardXG)
                    drum[c] = msb[c] >= 120;
                else if (standard == MidiStandardGM2 && (msb[c] == 120 || msb[c] == 121))
                    drum[c] = msb[c] == 120;
            } else if (m.Bytes[1] == 32) {
                lsb[c] = m.Bytes[2] & 0x7F;
            }
            break;
        case 0xC0:
            AddPreset(presets, {bankOf(c), m.Bytes[1] & 0x7F});
            programmed[c] = true;
            played(c);
            break;
        case 0x90:
            if (!programmed[c])
                AddPreset(presets, {drum[c] ? 128 : 0, 0}); // the instrument a reset leaves
            played(c);
            break;
        default: break;
        }
    }
    for (int c = 0; c < MidiChannels; ++c)
        for (int b : banksPlayed[c])
            for (int entry = 1; entry <= 5; ++entry)
                AddPreset(presets, {b, EntryPrograms[entry]});
    AddPreset(presets, {128, 0});
    return presets;
}
