// The program's own settings (not a song's options): recent songs, the
// SoundFont a user chose, and the like, in the settings file
// (model/SettingsFile.h). Each call reads the file anew, so a test that
// points XDG_CONFIG_HOME elsewhere is honoured.
//
// A settings file that cannot be read (not a regular file, too big) is
// said once on stderr; the program then goes on with no settings and never
// writes over it.
#pragma once

#include <string>
#include <vector>

std::string AppSetting(const std::string& key);
std::vector<std::string> AppSettingList(const std::string& key);
bool HasAppSetting(const std::string& key);
void SetAppSetting(const std::string& key, const std::string& value);
void SetAppSettingList(const std::string& key, const std::vector<std::string>& values);
void RemoveAppSetting(const std::string& key);
