// Options files: the input is the options file of a loaded song; what it
// sets is held to the ranges of the controls, and saving it again gives a
// file that reads back as valid.
#include "FuzzSupport.h"

#include "control/SongControl.h"
#include "model/ChannelStrip.h"
#include "model/SongOptions.h"

#include <algorithm>

namespace {

bool InRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string song = [] {
        const uint8_t midi[] = {'M', 'T', 'h', 'd', 0,  0, 0,    6,  0,   0,    0,    1,  0, 96, 'M',  'T',  'r',
                                'k', 0,   0,   0,   12, 0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0,  0xFF, 0x2F, 0};
        return fuzz::WriteInput("song.mid", midi, sizeof midi);
    }();
    fuzz::Load(song);
    TMidiData& image = Song().MidiData;
    const std::string profile = GetUserProfile(FileName);
    fuzz::WriteInput("data/" + std::string(OptionsFolderName) + "/song.mid.options", data, size);

    const TSongOptionsOpened opened = OpenSongOptions(image);
    if (!opened.Valid)
        return 0;
    const TOptionsRead& read = opened.Read;
    bool held = InRange(read.TempoPercent, MidiTempoPercentMin, MidiTempoPercentMax) &&
                InRange(read.Transpose, -MidiTransposeLimit, MidiTransposeLimit);
    for (int ch = 1; ch <= MidiChannels; ++ch)
        held =
            held && InRange(ChannelStrips[ch].Entry, 0, StripEntryCount - 1) && InRange(ChannelStrips[ch].Pan, 0, 127);
    for (int i = 0; i <= MidiChannels; ++i)
        held = held && InRange(MidiDataMixer[i].load(), 0, 127);
    if (!held)
        __builtin_trap();

    // Saved again, the settings read back as a valid file.
    TOptionSlots again;
    if (!WriteOptionsFile(profile, SongOptionSlots()).empty() || !ReadOptionsFile(profile, again))
        __builtin_trap();
    return 0;
}
