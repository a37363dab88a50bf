// The program's settings file: the input is its text. The recent songs and
// the chosen SoundFont read from it, set again, read back as they were, and
// the rest of the file stays.
#include "FuzzSupport.h"

#include "model/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("velmora.conf", data, size);
    TSettingsFile settings;
    if (!ReadSettingsFile(path, settings).empty())
        return 0;
    const std::vector<std::string> recent = settings.List("RecentSongs");
    const std::string soundFont = settings.Value("SoundFont");
    const bool hadOther = settings.Contains("Other");
    const std::vector<std::string> other = settings.List("Other");

    settings.SetList("RecentSongs", recent);
    settings.SetValue("SoundFont", soundFont);
    if (!WriteSettingsFile(path, settings).empty())
        __builtin_trap();
    TSettingsFile back;
    if (!ReadSettingsFile(path, back).empty() || back.List("RecentSongs") != recent ||
        back.Value("SoundFont") != soundFont || back.Contains("Other") != hadOther || back.List("Other") != other)
        __builtin_trap();
    return 0;
}
