#include "StripControl.h"

#include "model/ChannelStrip.h"
#include "smf/MidiFileReader.h"

namespace {
bool ChannelValid(int ch) { return ch >= 1 && ch <= MidiChannels; }
} // namespace

void MapStripEntry(int ch) {
    if (!ChannelValid(ch))
        return;
    const int entry = ChannelStrips[ch].Entry;
    if (entry >= 1 && entry <= 5)
        MidiDataComboBoxValue[ch] = uint8_t(EntryPrograms[entry]);
    else if (entry <= 0)
        MidiDataComboBoxValue[ch] = MidiProgramSet[ch] ? MidiDataInstrumentOrg[ch].load() : uint8_t(0);
    MidiDataRhythm[ch] = entry == 5;
}

std::string StripEntryHint(int ch) {
    if (!ChannelValid(ch))
        return "";
    const int entry = ChannelStrips[ch].Entry;
    const bool original = entry <= 0 || entry > 5;
    return original ? "Original=" + InstrumentString(MidiDataInstrumentOrg[ch] + 1) : std::string();
}

void StripEntryChosen(int ch, int entry) {
    if (!ChannelValid(ch))
        return;
    ChannelStrips[ch].Entry = entry;
    MapStripEntry(ch);
    MidiDataComboBoxChanged[ch] = true;
}

void StripPanMoved(int ch, int position, TMidiData& image) {
    if (!ChannelValid(ch))
        return;
    ChannelStrips[ch].Pan = position;
    if (GetSystemState() == MidiStarting)
        return;
    image.PanoramaUserSet[ch] = true;
    MidiDataPanoramaChanged[ch] = true;
}

void StripChecked(int ch, bool checked) {
    if (ChannelValid(ch))
        ChannelStrips[ch].Checked = checked;
}

void StripStep(int ch, const TMidiData& image) {
    if (!ChannelValid(ch))
        return;
    const TChannelStrip& strip = ChannelStrips[ch];
    MidiDataChecked[ch] = strip.Checked;
    if (image.PanoramaUserSet[ch] && strip.Pan != MidiDataPanorama[ch]) {
        MidiDataPanorama[ch] = uint8_t(strip.Pan);
        MidiDataPanoramaChanged[ch] = true;
    }
    MapStripEntry(ch);
}
