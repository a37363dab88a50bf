#include "FluidSynthOut.h"

#include "SysExMessages.h"
#include "model/UnitMidiDefinitions.h"

#include <dlfcn.h>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Tried after the settings' own driver, when the library offers them.
const char* const FallbackDrivers[] = {"pulseaudio", "alsa", "sdl2", "jack"};

void DropLog(int, const char*, void*) {}

void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

void DropGlibLog(const char*, int, const char*, void*) {}

// The file a path names, links resolved: two paths of one bank compare equal.
std::string RealPath(const std::string& path) {
    if (path.empty())
        return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string result(real);
    std::free(real);
    return result;
}

struct TOptionSearch {
    const char* wanted;
    bool found;
};

void FindOption(void* data, const char*, const char* option) {
    auto* search = static_cast<TOptionSearch*>(data);
    if (std::strcmp(search->wanted, option) == 0)
        search->found = true;
}

bool OffersOption(fluid_settings_t* settings, const char* name, const char* option) {
    TOptionSearch search{option, false};
    fluid_settings_foreach_option(settings, name, &search, FindOption);
    return search.found;
}

// A number of a setting's range as a report shows it ("0.5", "1e+06").
std::string NumberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Applies one pair; returns "" or why it was skipped.
std::string ApplySetting(fluid_settings_t* settings, const std::string& name, const std::string& value) {
    char* end = nullptr;
    switch (fluid_settings_get_type(settings, name.c_str())) {
    case FLUID_NUM_TYPE: {
        // Finite and inside the setting's own range: FluidSynth takes "nan"
        // and out-of-range numbers, and plays noise or crashes with them.
        double low = 0, high = 0;
        fluid_settings_getnum_range(settings, name.c_str(), &low, &high);
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high)
            return "not a number from " + NumberText(low) + " to " + NumberText(high);
        if (fluid_settings_setnum(settings, name.c_str(), v) != FLUID_OK)
            return "bad value";
        return {};
    }
    case FLUID_INT_TYPE: {
        long v = 0;
        if (value == "yes" || value == "true" || value == "on")
            v = 1;
        else if (value == "no" || value == "false" || value == "off")
            v = 0;
        else {
            int low = 0, high = 0;
            fluid_settings_getint_range(settings, name.c_str(), &low, &high);
            errno = 0;
            v = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || v < low || v > high)
                return "not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        }
        if (fluid_settings_setint(settings, name.c_str(), int(v)) != FLUID_OK)
            return "bad value";
        return {};
    }
    case FLUID_STR_TYPE:
        // A setting with a list of choices takes only one of them.
        if (fluid_settings_option_count(settings, name.c_str()) > 0 &&
            !OffersOption(settings, name.c_str(), value.c_str()))
            return "bad value";
        if (fluid_settings_setstr(settings, name.c_str(), value.c_str()) != FLUID_OK)
            return "bad value";
        return {};
    default: return "unknown name";
    }
}

// Said once a run: each synthesizer (the player's, an export's) would
// otherwise repeat it.
void ReportNoSoundFont() {
    static std::once_flag once;
    std::call_once(once, [] { std::fprintf(stderr, "velmora: %s\n", NoSoundFontReport); });
}

} // namespace

void QuietSynthLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, DropLog, nullptr);
        // The ALSA library is loaded with FluidSynth when FluidSynth was built
        // with it; its error handler is looked up so that no link is needed.
        using TAlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using TSetHandler = int (*)(TAlsaHandler);
        if (void* f = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
            reinterpret_cast<TSetHandler>(f)(DropAlsaError);
        // Likewise GLib's, which the SoundFont library below FluidSynth logs
        // through ("** CRITICAL **: ipatch_..." on a damaged bank); messages
        // of its lower levels would go to standard output.
        using TGlibHandler = void (*)(const char*, int, const char*, void*);
        using TSetGlibHandler = TGlibHandler (*)(TGlibHandler, void*);
        if (void* f = dlsym(RTLD_DEFAULT, "g_log_set_default_handler"))
            reinterpret_cast<TSetGlibHandler>(f)(DropGlibLog, nullptr);
    });
}

std::vector<std::string> ApplySynthSettings(fluid_settings_t* settings, const std::string& text) {
    std::vector<std::string> reports;
    for (const std::string& piece : SplitText(text, ';')) {
        const std::string pair = Trim(piece);
        if (pair.empty())
            continue;
        size_t eq = pair.find('=');
        std::string why;
        if (eq == std::string::npos)
            why = "no '=' in it";
        else
            why = ApplySetting(settings, Trim(pair.substr(0, eq)), Trim(pair.substr(eq + 1)));
        if (!why.empty())
            reports.push_back("velmora: synthesizer setting \"" + pair + "\" skipped: " + why);
    }
    return reports;
}

TFluidSynthOut::TFluidSynthOut(const char* path) {
    QuietSynthLibraries();
    settings_ = new_fluid_settings();
    // Samples are loaded when an instrument is selected, not with the bank;
    // the channels beyond the song's keep the instruments it may need.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings_, "synth.midi-channels", SynthChannels);
    SetSongSynthSettings(settings_);
    if (const char* env = std::getenv("VELMORA_SYNTH_SETTINGS"))
        for (const std::string& report : ApplySynthSettings(settings_, env))
            std::fprintf(stderr, "%s\n", report.c_str());
    synth_ = new_fluid_synth(settings_);
    if (!synth_) {
        std::fprintf(stderr, "velmora: the synthesizer could not be created; playing silently\n");
        return;
    }
    ReadSoundFontsWithChosenReader(settings_, synth_);
    resident_ = std::make_unique<TResidentPresets>(synth_);
    port_ = std::make_unique<TSynthPort>(synth_);
    KeepPresets({});
    UseBank(path);
    // The sequencer joins the synthesizer before the output starts
    // rendering; without an output its clock would stand still.
    double rate = 44100;
    int period = 64;
    fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
    fluid_settings_getint(settings_, "audio.period-size", &period);
    TSynthPort* port = port_.get();
    scheduler_ = std::make_unique<TSampleClockQueue>(
        synth_, [port](const TSynthItem& item) { port->Deliver(item); }, rate, period);
    OpenAudioOutput();
    if (!driver_ || !scheduler_->Ready())
        scheduler_.reset();
}

TFluidSynthOut::~TFluidSynthOut() {
    if (driver_)
        delete_fluid_audio_driver(driver_);
    scheduler_.reset();
    resident_.reset();
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
}

void TFluidSynthOut::OpenAudioOutput() {
    char first[64] = {};
    fluid_settings_copystr(settings_, "audio.driver", first, sizeof first);
    driver_ = new_fluid_audio_driver(settings_, synth_);
    for (const char* name : FallbackDrivers) {
        if (driver_)
            break;
        if (std::strcmp(name, first) == 0 || !OffersOption(settings_, "audio.driver", name))
            continue;
        fluid_settings_setstr(settings_, "audio.driver", name);
        driver_ = new_fluid_audio_driver(settings_, synth_);
    }
    if (!driver_)
        std::fprintf(stderr, "velmora: no audio output could be opened; playing silently\n");
}

void TFluidSynthOut::UseBank(const char* path) {
    std::string wanted = BankFor(path);
    if (wanted.empty() && loaded_.empty() && synth_)
        ReportNoSoundFont();
    if (wanted == loaded_ || !synth_)
        return;
    const TSoundFontLoad load = LoadSoundFont(synth_, wanted, loaded_);
    if (!load.Report.empty()) {
        // Said once for each bank that failed: every load asks for it again.
        static std::mutex saidMutex;
        static std::vector<std::string> said;
        std::lock_guard<std::mutex> lock(saidMutex);
        if (std::find(said.begin(), said.end(), wanted) == said.end()) {
            said.push_back(wanted);
            std::fprintf(stderr, "velmora: %s%s\n", load.Report.c_str(),
                         load.Id == FLUID_FAILED && load.File.empty() ? "; notes are silent" : "");
        }
    }
    const int id = load.Id;
    if (id == FLUID_FAILED) {
        if (loaded_.empty() && wanted.empty())
            ReportNoSoundFont();
        return;
    }
    wanted = load.File;
    resident_->UseFont(id);
    if (soundFontId_ != -1)
        fluid_synth_sfunload(synth_, soundFontId_, 1);
    soundFontId_ = id;
    loaded_ = wanted;
}

std::string TFluidSynthOut::BankFor(const char* path) const { return RealPath(SoundFontFor(path ? path : "")); }

void TFluidSynthOut::PrepareBank(const char* path) {
    const std::string wanted = BankFor(path);
    if (!synth_ || wanted.empty() || wanted == loaded_ || wanted == prepared_)
        return;
    // Beside the bank in use: the song's instruments go on sounding, and
    // only the instruments' structure is read now, with the samples of the
    // kept instruments.
    const int id = fluid_synth_sfload(synth_, wanted.c_str(), 0);
    if (id == FLUID_FAILED)
        return;
    if (preparedId_ != -1)
        fluid_synth_sfunload(synth_, preparedId_, 0);
    resident_->UseFont(id);
    prepared_ = wanted;
    preparedId_ = id;
}

void TFluidSynthOut::Reset(const char* path) {
    if (!synth_)
        return;
    fluid_synth_all_sounds_off(synth_, -1);
    if (!prepared_.empty() && prepared_ == BankFor(path)) {
        // The prepared bank lies on top: the channels' reset selects from
        // it, and the old bank goes once nothing uses it.
        const int old = soundFontId_;
        soundFontId_ = preparedId_;
        loaded_ = prepared_;
        prepared_.clear();
        preparedId_ = -1;
        port_->ResetSongChannels();
        if (old != -1)
            fluid_synth_sfunload(synth_, old, 0);
        return;
    }
    UseBank(path);
    port_->ResetSongChannels();
}

void SetSongSynthSettings(fluid_settings_t* settings) {
    // GS and XG messages name device 16 (0x10, XG's "1n" with n = 0).
    fluid_settings_setint(settings, "synth.device-id", 16);
}

TSynthPort::TSynthPort(fluid_synth_t* synth) : synth_(synth) {
    if (synth_)
        gain_ = fluid_synth_get_gain(synth_);
}

void TSynthPort::Deliver(const TSynthItem& item) {
    switch (item.Kind) {
    case TSynthItem::Short: Short(item.Status, item.Data1, item.Data2); break;
    case TSynthItem::SysEx: SysEx(item.Message); break;
    case TSynthItem::NewMode: SetMode(item.Mode); break;
    }
}

void TSynthPort::SetDrum(int ch, bool drum) {
    const uint16_t bit = uint16_t(1u << ch);
    mode_.Drums = drum ? uint16_t(mode_.Drums | bit) : uint16_t(mode_.Drums & ~bit);
    fluid_synth_set_channel_type(synth_, ch, drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
}

void TSynthPort::BankSelect(int ch) {
    const int msb = msb_[ch], lsb = lsb_[ch];
    int bank = msb;
    if (mode_.Standard == MidiStandardXG || (mode_.Standard == MidiStandardGM2 && (msb == 120 || msb == 121)))
        bank = lsb;
    // A drum part takes its kits from bank 128 whatever the bank says.
    fluid_synth_bank_select(synth_, ch, (mode_.Drums >> ch) & 1 ? 128 : bank);
}

void TSynthPort::Short(uint8_t status, uint8_t data1, uint8_t data2) {
    if (!synth_)
        return;
    const int ch = status & 0x0F;
    if ((status & 0xF0) == 0xB0 && ch < SongChannels && (data1 == 0 || data1 == 32) && data2 <= 127) {
        (data1 == 0 ? msb_ : lsb_)[ch] = data2;
        // XG's and GM2's high bytes make drum parts and melodic ones.
        if (data1 == 0 && mode_.Standard == MidiStandardXG)
            SetDrum(ch, data2 >= 120);
        else if (data1 == 0 && mode_.Standard == MidiStandardGM2 && (data2 == 120 || data2 == 121))
            SetDrum(ch, data2 == 120);
        BankSelect(ch);
        return;
    }
    SynthShortMsg(synth_, status, data1, data2);
}

void TSynthPort::ApplyMasterTuning() {
    const int cents = coarse_ * 100 + fineCents_;
    if (cents == 0) {
        for (int ch = 0; ch < SongChannels; ++ch)
            fluid_synth_deactivate_tuning(synth_, ch, 1);
        return;
    }
    double pitches[128];
    for (int key = 0; key < 128; ++key)
        pitches[key] = key * 100.0 + cents;
    fluid_synth_activate_key_tuning(synth_, 0, 0, "master tuning", pitches, 1);
    for (int ch = 0; ch < SongChannels; ++ch)
        fluid_synth_activate_tuning(synth_, ch, 0, 0, 1);
}

void TSynthPort::SysEx(const std::string& message) {
    if (!synth_ || message.size() < 3 || uint8_t(message.front()) != 0xF0 || uint8_t(message.back()) != 0xF7)
        return;
    const TSysExMeaning meaning = ReadSysEx(message);
    switch (meaning.Kind) {
    case TSysExKind::Reset: SetMode({meaning.Standard, uint16_t(1u << 9)}); break;
    case TSysExKind::DrumPart: {
        // The part changes over at once, with the program it plays.
        SetDrum(meaning.Channel, meaning.Value != 0);
        BankSelect(meaning.Channel);
        int font = 0, bank = 0, program = 0;
        if (fluid_synth_get_program(synth_, meaning.Channel, &font, &bank, &program) == FLUID_OK)
            fluid_synth_program_change(synth_, meaning.Channel, program);
        break;
    }
    case TSysExKind::MasterVolume: {
        std::lock_guard<std::mutex> lock(gainMutex_);
        songVolume_ = meaning.Value / 16383.0;
        ApplyGain();
        break;
    }
    case TSysExKind::MasterFine:
        fineCents_ = meaning.Value;
        ApplyMasterTuning();
        break;
    case TSysExKind::MasterCoarse:
        coarse_ = meaning.Value;
        ApplyMasterTuning();
        break;
    case TSysExKind::Other:
        // Without its F0 and F7, as the library takes it.
        fluid_synth_sysex(synth_, message.data() + 1, int(message.size() - 2), nullptr, nullptr, nullptr, 0);
        break;
    }
}

void TSynthPort::ApplyGain() { fluid_synth_set_gain(synth_, float(gain_ * songVolume_ * listener_)); }

void TSynthPort::SetListenerVolume(double volume) {
    if (!synth_ || std::isnan(volume))
        return;
    const double v = std::clamp(volume, 0.0, 1.0);
    std::lock_guard<std::mutex> lock(gainMutex_);
    listener_ = v * v * v;
    ApplyGain();
}

void TSynthPort::SetMode(const TSynthMode& mode) {
    if (!synth_)
        return;
    mode_ = mode;
    {
        std::lock_guard<std::mutex> lock(gainMutex_);
        songVolume_ = 1;
        ApplyGain();
    }
    fineCents_ = coarse_ = 0;
    ApplyMasterTuning();
    // As a synthesizer reset leaves a channel, for the song's sixteen only:
    // the channels beyond keep the instruments they hold.
    for (int ch = 0; ch < SongChannels; ++ch) {
        fluid_synth_cc(synth_, ch, 123, 0); // all notes off
        fluid_synth_cc(synth_, ch, 121, 0); // reset all controllers
        for (const auto& [controller, value] : {std::pair{7, 100},
                                                {39, 0},
                                                {10, 64},
                                                {42, 0},
                                                {8, 64},
                                                {40, 0},
                                                {91, 0},
                                                {92, 0},
                                                {93, 0},
                                                {94, 0},
                                                {95, 0}})
            fluid_synth_cc(synth_, ch, controller, value);
        for (int controller = 70; controller <= 79; ++controller)
            fluid_synth_cc(synth_, ch, controller, 64);
        fluid_synth_pitch_wheel_sens(synth_, ch, 2);
        msb_[ch] = lsb_[ch] = 0;
        SetDrum(ch, (mode.Drums >> ch) & 1);
        fluid_synth_bank_select(synth_, ch, (mode.Drums >> ch) & 1 ? 128 : 0);
        fluid_synth_program_change(synth_, ch, 0);
    }
}

void TFluidSynthOut::KeepPresets(const std::vector<TPreset>& presets) {
    if (!resident_)
        return;
    // The instruments a reset selects are kept too: a bank switch then
    // finds them in memory.
    std::vector<TPreset> kept{{0, 0}, {128, 0}};
    for (const TPreset& preset : presets)
        AddPreset(kept, preset);
    resident_->Keep(kept);
}

void TFluidSynthOut::WaitUntilKept() {
    if (resident_)
        resident_->WaitUntilKept();
}

void TFluidSynthOut::SetListenerVolume(double volume) {
    if (port_)
        port_->SetListenerVolume(volume);
}

void TFluidSynthOut::ShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t) {
    if (port_)
        port_->Short(status, data1, data2);
}

void TFluidSynthOut::SysEx(const std::string& message) {
    if (port_)
        port_->SysEx(message);
}

void TFluidSynthOut::Mode(const TSynthMode& mode) {
    if (port_)
        port_->SetMode(mode);
}

void SynthShortMsg(fluid_synth_t* synth, uint8_t status, uint8_t data1, uint8_t data2) {
    if (status < 0x80)
        return;
    // A byte above 127 is no MIDI data byte: such a message is dropped
    // rather than passed on for the library to judge.
    if (data1 > 127 || data2 > 127)
        return;
    int channel = status & 0x0F;
    int d1 = data1, d2 = data2;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, d1); break;
    case 0x90: fluid_synth_noteon(synth, channel, d1, d2); break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, d1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, d1 | (d2 << 7)); break;
    default: break; // system messages have no meaning for the synthesizer here
    }
}
