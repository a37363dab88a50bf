/*
 * Finds SoundFont files, picks the one to play and loads it into the synthesizer, falling back to
 * others when the wanted one fails. The search goes from the environment variable to the user's
 * choice and then to the installed files. Chosen is shared under its mutex. File access by the
 * synthesizer goes through callbacks to a replaceable reader, held in an atomic pointer, once
 * ReadSoundFontsWithChosenReader has added its loader.
 */
#include "SoundFonts.h"

#include "FluidSynthOut.h"
#include "model/SongOptions.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

std::mutex ChosenMutex;
std::string Chosen; // the user's SoundFont, guarded by ChosenMutex

// The folders of $XDG_DATA_DIRS, in order; relative entries are ignored, as
// the XDG base directory rules ask.
std::vector<std::string> DataDirs() {
    // An unset and an empty variable both mean the standard's default folders.
    const char* env = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = env && *env ? env : "/usr/local/share:/usr/share";
    std::vector<std::string> result;
    for (std::string dir : SplitText(dirs, ':')) {
        // "/usr/share/" becomes "/usr/share", so that the same folder written both ways gives
        // equal paths and InstalledSoundFonts can drop the duplicates. A lone "/" stays.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (!dir.empty() && dir[0] == '/')
            result.push_back(dir);
    }
    return result;
}

bool HasSoundFontExtension(const std::string& name) {
    // Lower case lets ".SF2" count too. Both extensions are four characters long, which
    // SoundFontCaption relies on.
    const std::string ext = LowerCase(ExtractFileExt(name));
    return ext == ".sf2" || ext == ".sf3";
}

// The SoundFonts of a folder: names with "GM" first, each group by name.
std::vector<std::string> SoundFontsIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing: the loop just ends with
    // the names found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (HasSoundFontExtension(name))
            names.push_back(name);
    }
    // Folder iteration has no fixed order, so sorting makes the choice repeatable. "b GM.sf2"
    // comes before "a.sf2"; a lower-case "gm" doesn't count.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const bool gmA = a.find("GM") != std::string::npos, gmB = b.find("GM") != std::string::npos;
        return gmA != gmB ? gmA : a < b;
    });
    std::vector<std::string> paths;
    for (const std::string& name : names)
        if (IsSoundFontFile(folder + "/" + name))
            paths.push_back(folder + "/" + name);
    return paths;
}

// Null means that PlainReader() is used.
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

// The reader is picked once per file and kept in the handle, so a later SetSoundFontReader affects
// only files opened afterwards. A replaced reader must therefore outlive the files it opened.
void* OpenFile(const char* path) {
    TSoundFontReader* chosen = ChosenReader.load();
    TSoundFontReader* reader = chosen ? chosen : &PlainReader();
    void* file = reader->Open(path);
    return file ? new TOpenFile{reader, file} : nullptr;
}

// A short read is a failure: 60 bytes when 100 were asked for gives FLUID_FAILED.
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

// The handle is freed even when closing fails, so it must not be used after this call.
int CloseFile(void* handle) {
    auto* open = static_cast<TOpenFile*>(handle);
    const bool closed = open->reader->Close(open->file);
    delete open;
    return closed ? FLUID_OK : FLUID_FAILED;
}

} // namespace

const char* const NoSoundFontReport =
    "No General MIDI SoundFont was found, so notes are silent. Install the package fluid-soundfont-gm, "
    "or choose a SoundFont file (Options, Choose SoundFont…).";

bool IsSoundFontFile(const std::string& path) {
    std::error_code ec;
    // Empty paths, folders and missing files are turned away before the library looks at the
    // content.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return false;
    QuietSynthLibraries(); // the library's own words on a file that is no SoundFont
    return fluid_is_soundfont(path.c_str());
}

// The order is the order of preference, as DefaultSoundFont takes the first entry: the default-GM
// files of all data folders, then the other files there, then the user's own folder.
std::vector<std::string> InstalledSoundFonts() {
    std::vector<std::string> found;
    auto add = [&found](const std::string& path) {
        // Compares path text only: the folder scan meets the default-GM files again and they are
        // dropped here, but a link and its target both stay.
        if (std::find(found.begin(), found.end(), path) == found.end())
            found.push_back(path);
    };
    const std::vector<std::string> dirs = DataDirs();
    for (const std::string& dir : dirs)
        for (const char* name : {"/sounds/sf2/default-GM.sf2", "/sounds/sf3/default-GM.sf3"})
            if (IsSoundFontFile(dir + name))
                add(dir + name);
    for (const std::string& dir : dirs)
        for (const char* folder : {"/sounds/sf2", "/sounds/sf3", "/soundfonts"})
            for (const std::string& path : SoundFontsIn(dir + folder))
                add(path);
    for (const std::string& path : SoundFontsIn(DataHome() + "/soundfonts"))
        add(path);
    return found;
}

// The path is stored unchecked; DefaultSoundFont and LoadSoundFont test it when they use it, so a
// file that has since vanished is passed over.
void SetChosenSoundFont(const std::string& path) {
    std::lock_guard<std::mutex> lock(ChosenMutex);
    Chosen = path;
}

std::string ChosenSoundFont() {
    std::lock_guard<std::mutex> lock(ChosenMutex);
    return Chosen;
}

// Returns an empty string when no source yields a SoundFont.
std::string DefaultSoundFont() {
    if (const char* env = std::getenv("VELMORA_SOUNDFONT"); env && IsSoundFontFile(env))
        return env;
    if (const std::string chosen = ChosenSoundFont(); IsSoundFontFile(chosen))
        return chosen;
    const std::vector<std::string> installed = InstalledSoundFonts();
    return installed.empty() ? std::string() : installed.front();
}

// Three outcomes: a valid Id with its File; FLUID_FAILED with File equal to loadedAlready, meaning
// that font can go on playing and nothing new was loaded; or FLUID_FAILED with an empty File when
// nothing could be loaded.
TSoundFontLoad LoadSoundFont(fluid_synth_t* synth, const std::string& wanted, const std::string& loadedAlready) {
    TSoundFontLoad load;
    load.Id = FLUID_FAILED;
    if (!wanted.empty()) {
        load.File = wanted;
        // The last argument makes the synthesizer assign the channels' presets anew, so that they
        // take the new font into account.
        load.Id = fluid_synth_sfload(synth, wanted.c_str(), 1);
        if (load.Id != FLUID_FAILED)
            return load;
        load.File.clear();
    }
    // Same order as DefaultSoundFont, but keeps every candidate, because a file that passes
    // IsSoundFontFile may still fail to load.
    std::vector<std::string> search;
    if (const char* env = std::getenv("VELMORA_SOUNDFONT"); env && IsSoundFontFile(env))
        search.push_back(env);
    if (const std::string chosen = ChosenSoundFont(); IsSoundFontFile(chosen))
        search.push_back(chosen);
    for (const std::string& installed : InstalledSoundFonts())
        search.push_back(installed);
    for (const std::string& candidate : search) {
        std::error_code ec;
        // Links are resolved so that a default-GM link is recognized as the file it points to. The
        // comparisons below match only if wanted and loadedAlready are resolved paths as well.
        const std::filesystem::path real = std::filesystem::canonical(candidate, ec);
        const std::string file = ec ? candidate : real.string();
        // This file has just failed to load, so it isn't tried again.
        if (file == wanted)
            continue;
        load.File = file;
        // Id stays FLUID_FAILED here; File alone tells the caller which font serves.
        if (file == loadedAlready)
            break;
        load.Id = fluid_synth_sfload(synth, file.c_str(), 1);
        if (load.Id != FLUID_FAILED)
            break;
        load.File.clear();
    }
    // Report stays empty when no particular file was asked for, even if nothing loaded.
    if (wanted.empty())
        return load;
    load.Report = "the SoundFont \"" + wanted + "\" could not be loaded";
    if (!load.File.empty())
        load.Report += "; \"" + load.File + "\" plays instead";
    return load;
}

std::string SoundFontFor(const std::string& bank) { return IsSoundFontFile(bank) ? bank : DefaultSoundFont(); }

// Names the file a link points to: a link to "My_Piano.sf2" shows as "My Piano".
std::string SoundFontCaption(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    std::string name = (ec ? std::filesystem::path(path) : real).filename().string();
    if (HasSoundFontExtension(name))
        name.resize(name.size() - 4);
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

std::string SynthLibraryVersion() { return fluid_version_str(); }

void* TSoundFontReader::Open(const char* path) { return std::fopen(path, "rb"); }

int64_t TSoundFontReader::Read(void* buffer, int64_t count, void* file) {
    // A negative count would turn into a huge size_t, so it reads nothing instead.
    return count <= 0 ? 0 : int64_t(std::fread(buffer, 1, size_t(count), static_cast<FILE*>(file)));
}

bool TSoundFontReader::Seek(void* file, int64_t offset, int origin) {
    return fseeko(static_cast<FILE*>(file), off_t(offset), origin) == 0;
}

int64_t TSoundFontReader::Tell(void* file) { return int64_t(ftello(static_cast<FILE*>(file))); }

bool TSoundFontReader::Close(void* file) { return std::fclose(static_cast<FILE*>(file)) == 0; }

// Returns the reader set before, so that the caller can put it back; null returns to plain file
// reading.
TSoundFontReader* SetSoundFontReader(TSoundFontReader* reader) { return ChosenReader.exchange(reader); }

// Only fonts loaded after this call go through the callbacks. If the loader can't be made, the
// synthesizer keeps reading files its own way.
void ReadSoundFontsWithChosenReader(fluid_settings_t* settings, fluid_synth_t* synth) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (!loader)
        return;
    fluid_sfloader_set_callbacks(loader, OpenFile, ReadFile, SeekFile, TellFile, CloseFile);
    fluid_synth_add_sfloader(synth, loader); // tried before the synthesizer's own
}
