/*
 * Moves a song's settings between the live tables and a text file of numbered slots, and finds the
 * user's folders. Saving runs SongOptionSlots, GetUserProfile and WriteOptionsFile in turn;
 * loading passes slots that ReadOptionsFile accepted to ApplyOptionSlots. The slot numbers are the
 * file format, so both directions must use the same number for the same setting. A file is
 * accepted as a whole or not at all, but ApplyOptionSlots still bounds entries, levels, tempo and
 * the like, because a well-formed file can hold numbers that no control offers.
 */
#include "SongOptions.h"

#include "FileRead.h"

#include "ChannelStrip.h"
#include "FileReplace.h"
#include "SongStandard.h"
#include "UnitMidiDefinitions.h"

#include <algorithm>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line holding a signed decimal integer (surrounding blanks allowed).
bool ParseLine(const std::string& text, int32_t& value) {
    const std::string line = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        negative = line[i++] == '-';
    if (i == line.size())
        return false;
    int64_t v = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        v = v * 10 + (line[i] - '0');
        // Tested after each digit, so v is at most 2147483648 before the next multiplication and a
        // long run of digits cannot overflow the 64 bits.
        if (v > 2147483648LL)
            return false;
    }
    v = negative ? -v : v;
    // The loop lets 2147483648 through because it is valid with a minus sign: "-2147483648"
    // parses, "2147483648" is refused here.
    if (v > 2147483647LL)
        return false;
    value = int32_t(v);
    return true;
}

} // namespace

std::string DataHome() {
    // A relative XDG_DATA_HOME is ignored like an unset one, so the folder does not depend on the
    // current directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

std::string GetSoundFontDir() {
    std::string dir = DataHome() + "/sounds/sf2";
    ForceDirectories(dir);
    return dir + "/";
}

std::string GetUserProfile(const std::string& fileName) {
    std::string dir = DataHome() + "/" + OptionsFolderName;
    ForceDirectories(dir);
    std::string name = ExtractFileName(fileName);
    const std::string extension = ".options";
    if (name.size() + extension.size() > size_t(NAME_MAX)) {
        // FNV-1a: the same name gives the same hash in every run.
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        char hex[20];
        std::snprintf(hex, sizeof hex, "-%016llx", (unsigned long long)hash);
        // With NAME_MAX at 255, the extension takes 8 bytes and the dash with 16 hex digits 17,
        // which leaves 230 bytes of the name.
        size_t keep = size_t(NAME_MAX) - extension.size() - std::strlen(hex);
        // name[keep] is the first byte to be dropped. While it is a UTF-8 continuation byte the
        // cut would split a character, so the cut moves back to that character's first byte.
        while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80)
            --keep; // whole characters only
        name = name.substr(0, keep) + hex;
    }
    return dir + "/" + name + extension;
}

bool ReadOptionsFile(const std::string& path, TOptionSlots& slots) {
    slots = TOptionSlots{};
    // Only a regular file, and only its start: 75 short lines lie well
    // within it, and a FIFO or an endless file of the name is not waited on.
    std::string ignored;
    const int fd = OpenRegularFile(path, ignored);
    if (fd < 0)
        return false;
    std::string start(64 * 1024, '\0');
    size_t got = 0;
    // A read may deliver less than asked, so it repeats until the buffer is full or read returns 0
    // or an error; what arrived by then is judged by the checks below.
    for (ssize_t n; got < start.size() && (n = read(fd, start.data() + got, start.size() - got)) > 0;)
        got += size_t(n);
    close(fd);
    start.resize(got);
    std::istringstream in(start);
    std::string line;
    int n = 0;
    while (n < OptionsLines && std::getline(in, line)) {
        // Line n + 1 goes into slot n + 1. The slots are cleared again on failure, so a caller
        // never sees the first lines of a broken file.
        if (!ParseLine(line, slots.Slot[n + 1])) {
            slots = TOptionSlots{};
            return false;
        }
        ++n;
    }
    if (n < OptionsLines || slots.Slot[1] != OptionsMarker || slots.Slot[OptionsLines] != OptionsMarker) {
        slots = TOptionSlots{};
        return false;
    }
    return true;
}

std::string WriteOptionsFile(const std::string& path, const TOptionSlots& slots) {
    std::string text;
    for (int i = 1; i <= OptionsLines; ++i)
        text += std::to_string(slots.Slot[i]) + "\n";
    // Saves take turns; one that waited two seconds goes ahead alone (a
    // rename still keeps every reader's file whole).
    const std::string lockPath = ExtractFileDir(path) + "/.options.lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // 200 tries with 10 ms between them make the two seconds. If the lock file cannot be opened,
    // the save goes ahead without waiting.
    for (int wait = 0; lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0 && wait < 200; ++wait)
        usleep(10000);
    const std::string error = ReplaceFileWith(path, text.data(), int64_t(text.size()), false);
    if (lock >= 0)
        close(lock); // and with it the lock
    return error;
}

// The folder must end in "/", since names are appended to it directly. Extensions match in lower
// case only, and a name that is nothing but the extension is left out.
std::vector<std::string> ListSoundBanks(const std::string& folder, size_t max) {
    std::vector<std::string> banks;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return banks;
    while (dirent* entry = readdir(dir)) {
        if (banks.size() >= max)
            break;
        std::string name = entry->d_name;
        const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
        if ((ext == ".sf2" || ext == ".sf3") && FileExists(folder + name))
            banks.push_back(name);
    }
    closedir(dir);
    return banks;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    // The source is opened first, so a missing one returns before the target is truncated.
    if (!in)
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return bool(out);
}

// ---------------------------------------------------------------- the song's settings in the slots

TWindowSettings WindowSettings;

TOptionSlots SongOptionSlots() {
    TOptionSlots options;
    int32_t* s = options.Slot;
    s[1] = OptionsMarker;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        // Solo changes the ticks only for the time being, so while it is on the ticks from before
        // it are saved.
        s[1 + ch] = BoolToInt(ChannelStripsSoloed ? ChannelStrips[ch].CheckedBeforeSolo : MidiDataChecked[ch].load());
        s[17 + ch] = std::max(ChannelStrips[ch].Entry, 0);
        s[33 + ch] = ChannelStrips[ch].Pan;
    }
    // Slots 50..66 hold 17 levels: the main level at index 0, then channels 1..16.
    for (int i = 0; i <= MidiChannels; ++i)
        s[50 + i] = MidiDataMixer[i];
    s[67] = BoolToInt(WindowSettings.AutoPlay);
    s[68] = MidiSelect;
    s[69] = int32_t(MidiTempoProcent);
    s[70] = MidiTranspose;
    s[71] = WindowSettings.Left;
    s[72] = WindowSettings.Top;
    s[73] = Song().MidiStandardChoice;
    s[75] = OptionsMarker;
    return options;
}

std::string SaveSongOptions() {
    // FileName is thread-local, so this must run on the thread whose FileName names the song.
    return FileName.empty() ? "" : WriteOptionsFile(GetUserProfile(FileName), SongOptionSlots());
}

TOptionsRead ApplyOptionSlots(const TOptionSlots& slots, TMidiData& image) {
    const int32_t* s = slots.Slot;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        TChannelStrip& strip = ChannelStrips[ch];
        strip.Checked = s[1 + ch] != 0;
        // Entries beyond the six have no meaning: they select "Original".
        const int32_t entry = s[17 + ch];
        strip.Entry = entry < 0 || entry >= StripEntryCount ? 0 : entry;
        // A negative pan means none was stored: the strip keeps its pan and nothing is flagged as
        // changed.
        if (s[33 + ch] >= 0) {
            strip.Pan = std::min(s[33 + ch], 127);
            image.PanoramaUserSet[ch] = true;
            MidiDataPanoramaChanged[ch] = true;
        }
    }
    for (int i = 0; i <= MidiChannels; ++i)
        MidiDataMixer[i] = std::clamp(s[50 + i], 0, 127);
    TOptionsRead read;
    read.AutoPlay = s[67] != 0;
    // MidiSelectMax must be set before this runs; while it is 0 no bank is taken from the file.
    if (s[68] >= 0 && s[68] < MidiSelectMax) {
        MidiSelect = s[68];
        read.SoundBank = true;
    }
    // Each value held to the range its control offers.
    read.TempoPercent = int32_t(std::clamp<int64_t>(s[69], MidiTempoPercentMin, MidiTempoPercentMax));
    read.Transpose = std::clamp(s[70], -MidiTransposeLimit, MidiTransposeLimit);
    read.Left = s[71];
    read.Top = s[72];
    // The standard the user chose for the song: 1..4; 0 (and what older
    // files or other values hold) keeps the one the song's SysEx and banks
    // say.
    Song().MidiStandardChoice = s[73] >= 1 && s[73] <= 4 ? s[73] : 0;
    // Must follow the assignment above, because it reads MidiStandardChoice to settle the standard
    // and the drum channels.
    ApplySongStandard();
    return read;
}
