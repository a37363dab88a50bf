// The program's own settings (not a song's options): recent songs, the
// SoundFont a user chose, and the like. One INI file under the XDG config
// home: $XDG_CONFIG_HOME/org.velmora.Velmora/velmora.conf (else ~/.config).
#pragma once

#include <QSettings>

#include <memory>

// The settings file, open for reading and writing; each call reads the
// folder anew, so a test that points XDG_CONFIG_HOME elsewhere is honoured.
std::unique_ptr<QSettings> OpenAppSettings();
