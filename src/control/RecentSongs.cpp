/*
 * Keeps a short list of song paths, newest first. Paths are normalised on the way in and in
 * Remove, so two spellings of one path meet as the same string.
 */
#include "RecentSongs.h"

#include "PlayQueue.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>

TRecentSongs::TRecentSongs(const std::vector<std::string>& kept) {
    // Added oldest first, so that the newest ends on top.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        if (!it->empty())
            Add(*it);
}

void TRecentSongs::Add(const std::string& path) {
    const std::string song = NormalisedPath(path);
    // Erased before the insertion, so a song already listed moves up instead of standing twice.
    List.erase(std::remove(List.begin(), List.end(), song), List.end());
    List.insert(List.begin(), song);
    if (List.size() > Max)
        List.resize(Max);
}

bool TRecentSongs::Remove(const std::string& path) {
    const auto it = std::find(List.begin(), List.end(), NormalisedPath(path));
    if (it == List.end())
        return false;
    List.erase(it);
    return true;
}

bool TRecentSongs::Missing(size_t index) const { return index >= List.size() || !FileExists(List[index]); }
