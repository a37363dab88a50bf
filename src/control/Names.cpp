#include "Names.h"

#include "SongControl.h"
#include "StripControl.h"
#include "model/ChannelStrip.h"
#include "model/UnitMidiDefinitions.h"
#include "playback/EventRules.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "smf/MidiFileReader.h"

#include <cstdlib>

const char* const ProgramFamilies[16] = {"Piano",         "Chromatic Percussion",
                                         "Organ",         "Guitar",
                                         "Bass",          "Strings",
                                         "Ensemble",      "Brass",
                                         "Reed",          "Pipe",
                                         "Synth Lead",    "Synth Pad",
                                         "Synth Effects", "Ethnic",
                                         "Percussive",    "Sound Effects"};

namespace {

bool ChannelValid(int ch) { return ch >= 1 && ch <= MidiChannels; }

// The General MIDI 2 drum kits by program; others go by their number.
std::string DrumKitName(int program) {
    switch (program) {
    case 0: return "Standard Kit";
    case 8: return "Room Kit";
    case 16: return "Power Kit";
    case 24: return "Electronic Kit";
    case 25: return "Analog Kit";
    case 32: return "Jazz Kit";
    case 40: return "Brush Kit";
    case 48: return "Orchestra Kit";
    case 56: return "Sound Effects Kit";
    default: return "Drum Kit " + IntToStr(program + 1);
    }
}

// Whether the song makes channel ch a drum part (its standard's drum parts:
// channel 10, or another a GS, XG or GM2 song names).
bool SongDrumPart(int ch) { return (SongDrumChannels() >> (ch - 1)) & 1; }

// The instruments the strips' entries chose beyond the fixed five (a drum
// part's from the drum kits).
std::vector<TPreset> ChosenPresets() {
    std::vector<TPreset> presets;
    for (int c = 1; c <= MidiChannels; ++c) {
        const int entry = ChannelStrips[c].Entry;
        if (entry >= FirstProgramEntry && entry < StripEntryCount)
            AddPreset(presets, {SongDrumPart(c) ? 128 : 0, entry - FirstProgramEntry});
    }
    return presets;
}

// The song's own instrument on channel ch: its program in force.
std::string SongInstrument(int ch) {
    const int program = MidiProgramSet[ch] ? MidiDataInstrumentOrg[ch].load() : 0;
    return SongDrumPart(ch) ? DrumKitName(program) : ProgramName(program);
}

} // namespace

std::string ProgramName(int program) {
    // The name table keeps a few names with a blank in front (" Pad 1 (new age)").
    const std::string name = InstrumentString(program + 1);
    const size_t first = name.find_first_not_of(' ');
    return first == std::string::npos ? "" : name.substr(first);
}

std::string InstrumentInForce(int ch) {
    if (!ChannelValid(ch))
        return "";
    const int entry = ChannelStrips[ch].Entry;
    if (entry >= FirstProgramEntry && entry < StripEntryCount)
        return ProgramName(entry - FirstProgramEntry);
    if (entry >= 1 && entry <= 5)
        return ProgramName(EntryPrograms[entry]);
    return SongInstrument(ch);
}

std::string OriginalEntryCaption(int ch) {
    // The song's own, also while another entry is chosen.
    return ChannelValid(ch) ? std::string(LinguaTextOriginal) + " (" + SongInstrument(ch) + ")" : LinguaTextOriginal;
}

void ChooseStripEntry(int ch, int entry) {
    if (!ChannelValid(ch) || entry < 0 || entry >= StripEntryCount)
        return;
    StripEntryChosen(ch, entry);
    if (entry >= FirstProgramEntry)
        KeepChosenInstruments();
}

void KeepChosenInstruments() {
    const std::vector<TPreset> chosen = ChosenPresets();
    if (chosen.empty())
        return;
    std::vector<TPreset> presets = SongPresets();
    for (const TPreset& p : chosen)
        AddPreset(presets, p);
    MidiOutKeepPresets(presets);
}

std::string SystemSoundFontCaption() {
    std::string font;
    if (const char* env = std::getenv("VELMORA_SOUNDFONT"); env && IsSoundFontFile(env))
        font = env;
    else if (const std::vector<std::string> installed = InstalledSoundFonts(); !installed.empty())
        font = installed.front();
    return font.empty() ? "" : SoundFontCaption(font);
}

std::string ChosenSoundFontCaption() {
    const std::string chosen = ChosenSoundFont();
    return chosen.empty() ? "" : SoundFontCaption(chosen);
}

void ForgetChosenSoundFont() {
    SetChosenSoundFont("");
    const TSystemState state = GetSystemState();
    if (MidiSelect == 0 && (state == MidiEmpty || state == MidiNoFile || state == MidiUp || state == MidiFinished))
        UseSoundBank(1);
}
