// What the fuzz targets share: a private folder for the files an input
// becomes, and a load of such a file as the window's file trigger runs it.
#pragma once

#include "control/SongControl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fuzz {

// The folder the inputs are written into. The options folder (XDG data
// home) and the extraction folder (XDG cache home) lie inside it, so no
// input touches the user's files; it is removed when the target exits.
inline const std::string& Folder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/velmora-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made)
            std::abort();
        const std::string dir = made;
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        unsetenv("USERPROFILE");
        static std::string removeAtExit;
        removeAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return dir;
    }();
    return folder;
}

// Writes the input as a file of the given name in the folder.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

// One loader for the whole run, as the program keeps one; each load resets
// the song model itself.
inline TSongLoader& Loader() {
    static std::unique_ptr<TSongLoader> loader = std::make_unique<TSongLoader>();
    return *loader;
}

// Loads the file at path as opening it from the window does.
inline TLoadOutcome Load(const std::string& path) { return LoadSong(Loader(), path).Outcome; }

} // namespace fuzz
