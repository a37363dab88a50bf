#include "SoundFonts.h"

#include "FluidSynthOut.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const SoundFontFolder = "/usr/share/sounds/sf2/";
const char* const SoundFontNames[] = {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"};

bool IsSoundFont(const std::string& path) { return !path.empty() && fluid_is_soundfont(path.c_str()); }

std::atomic<TSoundFontReader*> ChosenReader{nullptr};

// Never destroyed: a synthesizer may read a file while the process exits.
TSoundFontReader& PlainReader() {
    static TSoundFontReader* const reader = new TSoundFontReader;
    return *reader;
}

// An open file and the reader that opened it, which reads it to its close.
struct TOpenFile {
    TSoundFontReader* reader;
    void* file;
};

void* OpenFile(const char* path) {
    TSoundFontReader* chosen = ChosenReader.load();
    TSoundFontReader* reader = chosen ? chosen : &PlainReader();
    void* file = reader->Open(path);
    return file ? new TOpenFile{reader, file} : nullptr;
}

int ReadFile(void* buffer, fluid_long_long_t count, void* handle) {
    auto* open = static_cast<TOpenFile*>(handle);
    return open->reader->Read(buffer, int64_t(count), open->file) == int64_t(count) ? FLUID_OK : FLUID_FAILED;
}

int SeekFile(void* handle, fluid_long_long_t offset, int origin) {
    auto* open = static_cast<TOpenFile*>(handle);
    return open->reader->Seek(open->file, int64_t(offset), origin) ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t TellFile(void* handle) {
    auto* open = static_cast<TOpenFile*>(handle);
    return fluid_long_long_t(open->reader->Tell(open->file));
}

int CloseFile(void* handle) {
    auto* open = static_cast<TOpenFile*>(handle);
    const bool closed = open->reader->Close(open->file);
    delete open;
    return closed ? FLUID_OK : FLUID_FAILED;
}

} // namespace

std::string DefaultSoundFont() {
    if (const char* env = std::getenv("VELMORA_SOUNDFONT"); env && IsSoundFont(env))
        return env;
    for (const char* name : SoundFontNames) {
        std::string path = std::string(SoundFontFolder) + name;
        if (IsSoundFont(path))
            return path;
    }
    return {};
}

std::string SoundFontFor(const std::string& bank) { return IsSoundFont(bank) ? bank : DefaultSoundFont(); }

void* TSoundFontReader::Open(const char* path) { return std::fopen(path, "rb"); }

int64_t TSoundFontReader::Read(void* buffer, int64_t count, void* file) {
    return count <= 0 ? 0 : int64_t(std::fread(buffer, 1, size_t(count), static_cast<FILE*>(file)));
}

bool TSoundFontReader::Seek(void* file, int64_t offset, int origin) {
    return fseeko(static_cast<FILE*>(file), off_t(offset), origin) == 0;
}

int64_t TSoundFontReader::Tell(void* file) { return int64_t(ftello(static_cast<FILE*>(file))); }

bool TSoundFontReader::Close(void* file) { return std::fclose(static_cast<FILE*>(file)) == 0; }

TSoundFontReader* SetSoundFontReader(TSoundFontReader* reader) { return ChosenReader.exchange(reader); }

void ReadSoundFontsWithChosenReader(fluid_settings_t* settings, fluid_synth_t* synth) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (!loader)
        return;
    fluid_sfloader_set_callbacks(loader, OpenFile, ReadFile, SeekFile, TellFile, CloseFile);
    fluid_synth_add_sfloader(synth, loader); // tried before the synthesizer's own
}
