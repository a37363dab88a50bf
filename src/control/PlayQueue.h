// The play queue: songs in the order they are to play, one of them the
// current song, and M3U playlists that hold such a queue on disk.
//
// An entry that cannot be played (not found, or refused by the loader) stays
// in the queue, marked with the reason; stepping to the next or previous
// song passes over it, so one bad entry never stops the queue.
#pragma once

#include <array>
#include <string>
#include <vector>

struct TQueueEntry {
    std::string Path;    // absolute, normalised
    std::string Problem; // why it cannot be played; "" while it seems fine
    bool Marked() const { return !Problem.empty(); }
};

// The reason an entry whose file is not there is marked with.
constexpr const char* QueueNotFound = "not found";
// The reason an entry whose name holds a NUL (a URL's "%00") is marked with.
constexpr const char* QueueNulInName = "its name holds a NUL byte";
// The most entries a queue holds; what a playlist or a start brings beyond
// them is left out.
constexpr int QueueEntriesMax = 10000;

class TPlayQueue {
public:
    const std::vector<TQueueEntry>& Entries() const { return Items; }
    int Size() const { return int(Items.size()); }
    // The entry that is up, or -1 (none yet, or it was removed).
    int Current() const { return CurrentIndex; }

    // Appends entries in their order, up to QueueEntriesMax in the queue; a
    // path is made absolute, an entry whose file is not there is marked
    // QueueNotFound and one whose name holds a NUL QueueNulInName. Returns
    // the index of the first one appended.
    int Add(const std::vector<TQueueEntry>& entries);
    int Add(const std::vector<std::string>& paths);
    // Removes entry index. Removing the current entry leaves no current one;
    // the next song is then the one that followed it. False when out of range.
    bool Remove(int index);
    // Moves entry from to position to (both in range); the current entry
    // stays current wherever it goes.
    bool Move(int from, int to);
    void Clear();

    // Makes entry index the current one (-1: none, in range or nothing
    // changes).
    void SetCurrent(int index);
    // The first entry after (before) the current one, or after (before) the
    // place of a removed current one, that is not marked; -1 when none.
    int NextIndex() const;
    int PreviousIndex() const;
    // Marks entry index with problem ("" clears the mark).
    void Mark(int index, const std::string& problem);
    // The index of the first entry with this path (as Add would store it),
    // or -1.
    int Find(const std::string& path) const;

private:
    int StepFrom(int start, int step) const;

    std::vector<TQueueEntry> Items;
    int CurrentIndex = -1;
    // Without a current entry: the next song is searched from Gap on, the
    // previous one from Gap - 1 back.
    int Gap = 0;
};

// A path as the queue and the recent songs keep it: absolute and without
// "." and ".." steps (relative ones are taken from the current folder).
std::string NormalisedPath(const std::string& path);

// ---------------------------------------------------------------- M3U playlists

struct TPlaylistRead {
    std::vector<TQueueEntry> Entries; // in the playlist's order
    std::string Error;                // "" or why the playlist could not be read
    std::string Notice;               // "" or what of it was left out ("holds more than ...")
};
// Reads an M3U or M3U8 playlist: one entry per line; blank lines, comments
// and #EXTINF lines are skipped; a relative path is taken from the
// playlist's folder; file:// URLs are accepted (other URLs are marked "not a
// local file"); text that is not UTF-8 is read as Windows-1252. An entry whose
// file is not there is kept, marked QueueNotFound.
TPlaylistRead ReadPlaylist(const std::string& playlistPath);
// The playlist text ReadPlaylist reads back as these entries: an M3U8 list
// with paths relative to the playlist's folder where they lie under it.
std::string PlaylistText(const std::vector<TQueueEntry>& entries, const std::string& playlistPath);
// Writes entries as an M3U8 playlist at playlistPath, in place of what is
// there without losing it on a failure. "" or why not.
std::string WritePlaylist(const std::vector<TQueueEntry>& entries, const std::string& playlistPath);
// The extensions of playlists, and whether a path names one by its
// extension (any case).
inline constexpr std::array<const char*, 2> PlaylistExtensions = {".m3u", ".m3u8"};
bool IsPlaylistPath(const std::string& path);
