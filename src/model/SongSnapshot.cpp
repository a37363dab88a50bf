#include "SongSnapshot.h"

#include <algorithm>

TChannelSettings LiveChannelSettings(int ch) {
    TChannelSettings c;
    c.Checked = MidiDataChecked[ch].load(std::memory_order_relaxed);
    c.Level = MidiDataMixer[ch].load(std::memory_order_relaxed);
    c.Rhythm = MidiDataRhythm[ch].load(std::memory_order_relaxed);
    c.Pan = MidiDataPanorama[ch].load(std::memory_order_relaxed);
    c.Program = MidiDataComboBoxValue[ch].load(std::memory_order_relaxed);
    return c;
}

TSongSnapshot TakeSongSnapshot(const TMidiData& image, const std::string& bank) {
    TSongSnapshot s;
    const int32_t count = std::clamp<int32_t>(MidiEventIndexIn.load(), 0, MidiEventsMax);
    s.Events.assign(MidiEvents, MidiEvents + count);
    s.Deltas.assign(MidiEventDelta, MidiEventDelta + count);
    std::copy(std::begin(MidiTempos), std::end(MidiTempos), s.Tempos);
    s.Division = MidiDivision.load();
    s.Tempo = MidiTempo.load();
    s.TempoPercent = MidiTempoProcent.load();
    s.Transpose = MidiTranspose.load();
    s.MainLevel = MidiDataMixer[0].load();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        s.Channels[ch] = LiveChannelSettings(ch);
        s.Asks[ch].Pan = MidiDataPanoramaChanged[ch].load();
        s.Asks[ch].Program = MidiDataComboBoxChanged[ch].load();
        s.Asks[ch].ProgramSet = MidiProgramSet[ch].load();
    }
    s.Bank = bank;
    const int64_t length = std::clamp<int64_t>(image.Length, 0, MidiDataArraySize);
    s.MidiImage.assign(image.Data, image.Data + length);
    s.SysEx = MidiSysEx;
    s.Standard = MidiStandard;
    std::copy(std::begin(MidiChannelStart), std::end(MidiChannelStart), s.Starts);
    return s;
}
