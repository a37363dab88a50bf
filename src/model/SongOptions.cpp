#include "SongOptions.h"

#include "UnitMidiDefinitions.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line holding a signed decimal integer (surrounding blanks allowed).
bool ParseLine(std::string line, int32_t& value) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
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
        if (v > 2147483648LL)
            return false;
    }
    v = negative ? -v : v;
    if (v > 2147483647LL)
        return false;
    value = int32_t(v);
    return true;
}

} // namespace

std::string DataHome() {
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
    return dir + "/" + ExtractFileName(fileName) + ".options";
}

bool ReadOptionsFile(const std::string& path, TOptionSlots& slots) {
    slots = TOptionSlots{};
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    int n = 0;
    while (n < OptionsLines && std::getline(in, line)) {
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

bool WriteOptionsFile(const std::string& path, const TOptionSlots& slots) {
    const std::string temporary = path + ".new";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return false;
    bool ok = true;
    for (int i = 1; i <= OptionsLines && ok; ++i)
        ok = std::fprintf(out, "%d\n", slots.Slot[i]) > 0;
    ok = std::fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> ListSoundBanks(const std::string& folder, size_t max) {
    std::vector<std::string> banks;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return banks;
    while (dirent* entry = readdir(dir)) {
        if (banks.size() >= max)
            break;
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sf2") == 0 && FileExists(folder + name))
            banks.push_back(name);
    }
    closedir(dir);
    return banks;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return bool(out);
}
