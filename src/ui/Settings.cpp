#include "Settings.h"

#include "model/SettingsFile.h"

#include <cstdio>
#include <functional>

namespace {

// Said once a run for each way the file fails: every setting read or
// written would otherwise repeat it.
void ReportOnce(const std::string& line) {
    static std::string said;
    if (said.find(line) != std::string::npos)
        return;
    said += line + "\n";
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The settings, or false when the file is there but cannot be read.
bool ReadSettings(TSettingsFile& settings) {
    const std::string path = SettingsFilePath();
    const std::string error = ReadSettingsFile(path, settings);
    if (error.empty())
        return true;
    ReportOnce("velmora: the settings file \"" + path + "\" is not used: " + error);
    return false;
}

void ChangeSettings(const std::function<void(TSettingsFile&)>& change) {
    TSettingsFile settings;
    if (!ReadSettings(settings))
        return; // never written over what could not be read
    change(settings);
    const std::string path = SettingsFilePath();
    if (const std::string error = WriteSettingsFile(path, settings); !error.empty())
        ReportOnce("velmora: the settings file \"" + path + "\" could not be written: " + error);
}

} // namespace

std::string AppSetting(const std::string& key) {
    TSettingsFile settings;
    return ReadSettings(settings) ? settings.Value(key) : "";
}

std::vector<std::string> AppSettingList(const std::string& key) {
    TSettingsFile settings;
    return ReadSettings(settings) ? settings.List(key) : std::vector<std::string>{};
}

bool HasAppSetting(const std::string& key) {
    TSettingsFile settings;
    return ReadSettings(settings) && settings.Contains(key);
}

void SetAppSetting(const std::string& key, const std::string& value) {
    ChangeSettings([&](TSettingsFile& settings) { settings.SetValue(key, value); });
}

void SetAppSettingList(const std::string& key, const std::vector<std::string>& values) {
    ChangeSettings([&](TSettingsFile& settings) { settings.SetList(key, values); });
}

void RemoveAppSetting(const std::string& key) {
    ChangeSettings([&](TSettingsFile& settings) { settings.Remove(key); });
}
