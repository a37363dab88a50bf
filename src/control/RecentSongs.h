// The songs opened last, newest first, for the File menu's Open Recent.
#pragma once

#include <string>
#include <vector>

class TRecentSongs {
public:
    static constexpr size_t Max = 10;

    // The list as it was kept (newest first): paths made absolute, repeats
    // and empty ones left out, at most Max.
    explicit TRecentSongs(const std::vector<std::string>& kept = {});

    const std::vector<std::string>& Songs() const { return List; }
    // A song that loaded: it goes to the top, from wherever it stood; the
    // oldest one drops out beyond Max.
    void Add(const std::string& path);
    // Takes a song off the list; false when it is not on it.
    bool Remove(const std::string& path);
    void Clear() { List.clear(); }
    // Whether song index (newest 0) is missing from the disk: its file is
    // gone or no longer a file.
    bool Missing(size_t index) const;

private:
    std::vector<std::string> List;
};
