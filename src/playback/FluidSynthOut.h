// The synthesizer behind the audio glue: FluidSynth with a General MIDI
// SoundFont, rendering to the desktop's audio output.
//
// Used inside playback only (and by its tests): it brings in FluidSynth's
// header. Other layers use MidiOut.h, SoundFonts.h and AudioExport.h.
#pragma once

#include "MidiOut.h"
#include "ResidentPresets.h"
#include "SampleClockQueue.h"
#include "SoundFonts.h"

#include <fluidsynth.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The synthesizer as a song in its standard uses it (TSynthMode): bank
// selects choose instruments as the standard has it, drum parts switch with
// the standard's bank numbers and SysEx messages, and the standards' resets,
// master volume and master tuning act on the song's sixteen channels as a
// synthesizer of that standard applies them. FluidSynth is left only what it
// does itself (MIDI tuning and others), with the device id that makes it take
// GS and XG messages.
//
// Bank selects by standard (controller 0 the high byte, 32 the low):
// - GM and GS: the high byte is the bank, the low byte is not used (as
//   FluidSynth's own player and TiMidity read GM files that select banks);
// - XG: a high byte of 120 or more makes a drum part; else the low byte is
//   the bank of a melodic part;
// - GM2: a high byte of 120 makes a drum part, 121 a melodic part whose bank
//   is the low byte; other high bytes are the bank.
class TSynthPort {
public:
    explicit TSynthPort(fluid_synth_t* synth);
    void Deliver(const TSynthItem& item);
    void Short(uint8_t status, uint8_t data1, uint8_t data2);
    void SysEx(const std::string& message);
    // The song's channels start afresh in mode.
    void SetMode(const TSynthMode& mode);
    // The song's channels start afresh in the mode set last.
    void ResetSongChannels() { SetMode(mode_); }
    const TSynthMode& Mode() const { return mode_; }
    // The listener's volume (0..1), apart from the song's master volume:
    // the gain follows both. A volume v scales the gain by v³, as the
    // desktop's sound mixers do (half way is about 18 dB down). Any thread.
    void SetListenerVolume(double volume);

private:
    void BankSelect(int ch);
    void SetDrum(int ch, bool drum);
    void ApplyMasterTuning();
    // The gain at full master volume × the song's master volume × the
    // listener's.
    void ApplyGain();

    fluid_synth_t* synth_;
    TSynthMode mode_;
    uint8_t msb_[16] = {}, lsb_[16] = {};
    float gain_ = 0.2f;     // the synthesizer's gain at full master volume
    std::mutex gainMutex_;  // guards the two factors below: the listener's volume comes from another thread
    double songVolume_ = 1; // the song's master volume (SysEx), 0..1
    double listener_ = 1;   // the listener's volume as a gain factor
    int fineCents_ = 0, coarse_ = 0;
};

class TFluidSynthOut : public TMidiOutSink {
public:
    // Builds the synthesizer with the bank at path (null: the default
    // instruments) and opens an audio output. Without any output it runs
    // silently and says so once on standard error.
    explicit TFluidSynthOut(const char* path);
    // Closes the audio output first, so that a file output is complete.
    ~TFluidSynthOut() override;
    TFluidSynthOut(const TFluidSynthOut&) = delete;
    TFluidSynthOut& operator=(const TFluidSynthOut&) = delete;

    // Silences every note, swaps to the bank at path (the prepared one when
    // PrepareBank made it ready) and resets the song's sixteen channels.
    void Reset(const char* path) override;
    // Loads the bank at path beside the one in use, with the samples of the
    // kept instruments, so that the Reset that switches to it is quick. Call
    // it outside the glue's lock: it reads the disk while the song plays on.
    void PrepareBank(const char* path);
    // The instruments to keep in memory (see ResidentPresets.h).
    void KeepPresets(const std::vector<TPreset>& presets);
    void WaitUntilKept();
    void ShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3) override;
    void SysEx(const std::string& message) override;
    void Mode(const TSynthMode& mode) override;
    // The listener's volume (TSynthPort::SetListenerVolume).
    void SetListenerVolume(double volume);

    fluid_synth_t* Synth() const { return synth_; }
    bool HasAudioOutput() const { return driver_ != nullptr; }
    // The queue of messages scheduled on the sample clock; null when the
    // synthesizer renders to no output or its sequencer could not be made.
    TSampleClockQueue* Scheduler() const { return scheduler_.get(); }
    // The SoundFont file in use, links resolved; "" when none could be loaded.
    const std::string& LoadedSoundFont() const { return loaded_; }

private:
    void UseBank(const char* path);
    void OpenAudioOutput();
    // The bank file a path asks for: itself if it is a SoundFont, else the
    // system's, links resolved.
    std::string BankFor(const char* path) const;

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
    std::unique_ptr<TSynthPort> port_;
    std::unique_ptr<TSampleClockQueue> scheduler_;
    std::unique_ptr<TResidentPresets> resident_;
    std::string prepared_; // a bank loaded beside the one in use, for the next Reset
    int preparedId_ = -1;
    std::string loaded_;
    int soundFontId_ = -1;
};

// The settings every synthesizer of the program is made with: the device id
// of GS and XG messages.
void SetSongSynthSettings(fluid_settings_t* settings);

// Hands one short message to the synthesizer at once. Status bytes below
// 0x80, system messages and data bytes above 127 change nothing.
void SynthShortMsg(fluid_synth_t* synth, uint8_t status, uint8_t data1, uint8_t data2);

// Makes the synthesizer read SoundFont files with the reader chosen
// (SoundFonts.h). Call it before the first SoundFont loads.
void ReadSoundFontsWithChosenReader(fluid_settings_t* settings, fluid_synth_t* synth);

// What loading a bank came to: the font's id (FLUID_FAILED for none), the
// file it came from (links resolved), and a line for standard error when
// the bank asked for did not load ("the SoundFont "X" could not be loaded",
// with "; "Y" plays instead" when another one did).
struct TSoundFontLoad {
    int Id = -1;
    std::string File;
    std::string Report;
};
// Loads the SoundFont wanted into synth. One that does not load (a damaged
// file that looks like a SoundFont) is replaced by the first other SoundFont
// of the search (SoundFonts.h) that loads, so that a bad choice or a bad
// $VELMORA_SOUNDFONT never silences every song. A candidate that is
// loadedAlready is not loaded again: Id is then FLUID_FAILED and File names
// it.
TSoundFontLoad LoadSoundFont(fluid_synth_t* synth, const std::string& wanted, const std::string& loadedAlready);

// Applies "name=value" pairs separated by ';' to the settings. Returns one
// line for each pair that was skipped because its name or value is bad.
std::vector<std::string> ApplySynthSettings(fluid_settings_t* settings, const std::string& text);

// Installs a FluidSynth log handler that drops the library's own messages:
// the glue reports what matters itself. Also quiets the ALSA library, which
// writes its failures straight to standard error.
void QuietSynthLibraries();
