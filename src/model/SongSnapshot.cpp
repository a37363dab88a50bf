/*
 * Copies the live song tables and the per-channel settings into one self-contained value.
 * TakeSongSnapshot takes the song's data first, then the user's settings, using
 * LiveChannelSettings for each channel.
 */
#include "SongSnapshot.h"

#include <algorithm>

TChannelSettings LiveChannelSettings(int ch) {
    TChannelSettings c;
    // Each value is loaded on its own; relaxed loads set no order between the fields.
    c.Checked = MidiDataChecked[ch].load(std::memory_order_relaxed);
    c.Level = MidiDataMixer[ch].load(std::memory_order_relaxed);
    c.Rhythm = MidiDataRhythm[ch].load(std::memory_order_relaxed);
    c.Pan = MidiDataPanorama[ch].load(std::memory_order_relaxed);
    c.Program = MidiDataComboBoxValue[ch].load(std::memory_order_relaxed);
    return c;
}

TSongSnapshot TakeSongSnapshot(const TMidiData& image, const std::string& bank) {
    TSongSnapshot s;
    const TSong& song = Song();
    const int32_t count = song.PlayCount();
    // The same count sizes Events and Deltas, which keeps both vectors equally long.
    s.Events.assign(song.MidiEvents.data(), song.MidiEvents.data() + count);
    s.Deltas.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        s.Deltas[size_t(i)] = song.MidiEventDelta[i]; // 0 past the table's end
    s.Tempos.assign(song.MidiTempos.begin(), song.MidiTempos.end());
    s.Division = Song().MidiDivision.load();
    s.Tempo = MidiTempo.load();
    s.TempoPercent = MidiTempoProcent.load();
    s.Transpose = MidiTranspose.load();
    s.MainLevel = MidiDataMixer[0].load();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        s.Channels[ch] = LiveChannelSettings(ch);
        // The flags are only read, not cleared, so the player still finds them.
        s.Asks[ch].Pan = MidiDataPanoramaChanged[ch].load();
        s.Asks[ch].Program = MidiDataComboBoxChanged[ch].load();
        s.Asks[ch].ProgramSet = MidiProgramSet[ch].load();
    }
    s.Bank = bank;
    // The length is held to the bytes present: a negative Length copies nothing, one beyond Data
    // copies all of Data.
    const int64_t length = std::clamp<int64_t>(image.Length, 0, int64_t(image.Data.size()));
    s.MidiImage.assign(image.Data.data(), image.Data.data() + length);
    s.SysEx = Song().MidiSysEx;
    s.Standard = Song().MidiStandard;
    std::copy(std::begin(Song().MidiChannelStart), std::end(Song().MidiChannelStart), s.Starts);
    return s;
}
