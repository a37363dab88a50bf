// Playlists: the input is an M3U playlist. What it brings is bounded, no
// entry that would be played names a file with a NUL in it, and the queue
// it makes, saved as a playlist, reads back as the same entries.
#include "FuzzSupport.h"

#include "control/PlayQueue.h"

namespace {

// The entries as paths and marks. An entry whose name holds a NUL is saved
// as a file:// URL with "%00" and reads back marked the same, by its URL:
// it counts by its mark alone.
std::vector<std::string> Paths(const TPlayQueue& queue) {
    std::vector<std::string> paths;
    for (const TQueueEntry& entry : queue.Entries())
        paths.push_back(entry.Problem == QueueNulInName ? entry.Problem : entry.Path + '\n' + entry.Problem);
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string list = fuzz::WriteInput("list.m3u8", data, size);
    const TPlaylistRead read = ReadPlaylist(list);
    if (!read.Error.empty())
        return 0;
    TPlayQueue queue;
    queue.Add(read.Entries);
    if (queue.Size() > QueueEntriesMax)
        __builtin_trap();
    for (const TQueueEntry& entry : queue.Entries())
        if (!entry.Marked() && entry.Path.find('\0') != std::string::npos)
            __builtin_trap();

    const std::string saved = fuzz::Folder() + "/saved.m3u8";
    if (!WritePlaylist(queue.Entries(), saved).empty())
        __builtin_trap();
    TPlayQueue back;
    back.Add(ReadPlaylist(saved).Entries);
    if (Paths(back) != Paths(queue))
        __builtin_trap();
    return 0;
}
