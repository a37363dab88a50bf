// The program's settings file (not a song's options): the recent songs, the
// SoundFont a user chose. An INI file, one "key=value" line per setting in
// its [General] section, in the form Qt's settings files use, so a file an
// earlier version wrote reads the same: a value is a list of strings split
// at commas outside double quotes, with C-style escapes ("\\", "\"", "\n",
// "\xE9" for a code point). Values are bytes: a file name that is not UTF-8
// is kept byte for byte. Other sections and lines are kept as they stand.
//
// The file is read only when it is a regular file of at most
// SettingsFileMax bytes, and written only over a regular file or where there
// is none: a FIFO, a device or a folder of its name is left alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int64_t SettingsFileMax = int64_t(1) << 20;

class TSettingsFile {
public:
    // The settings a file's text holds.
    static TSettingsFile Parse(const std::string& text);
    // The text that Parse reads back as these settings.
    std::string Text() const;

    bool Contains(const std::string& key) const;
    // A value of one string ("" when the key is missing or holds a list of
    // several strings).
    std::string Value(const std::string& key) const;
    // A value as a list of strings (none for a missing key).
    std::vector<std::string> List(const std::string& key) const;
    void SetValue(const std::string& key, const std::string& value);
    void SetList(const std::string& key, const std::vector<std::string>& values);
    void Remove(const std::string& key);

private:
    // The line of key in [General], or -1.
    int Find(const std::string& key) const;
    void SetRaw(const std::string& key, const std::string& raw);

    std::vector<std::string> Lines;
};

// The settings file's path: $XDG_CONFIG_HOME/org.velmora.Velmora/velmora.conf
// (else ~/.config/...).
std::string SettingsFilePath();
// Reads the settings file at path: "" with the settings (none when there is
// no file), or why it was not read (it is not a regular file, or too big).
std::string ReadSettingsFile(const std::string& path, TSettingsFile& settings);
// Writes settings in place of the file at path (created with its folder
// when missing): "" or why not. A path that names anything but a regular
// file is refused.
std::string WriteSettingsFile(const std::string& path, const TSettingsFile& settings);
