// Writing a file in place of what a path names, so that nothing is lost on
// the way: the new content goes into a fresh file beside the target and is
// renamed over it only once it is complete; a failed or cancelled write
// leaves the target as it was and no fresh file behind.
//
// What the path names decides how it is written:
//   - nothing yet: the fresh file becomes it;
//   - a regular file (through symbolic links too): the fresh file takes its
//     mode and replaces it; a link keeps pointing at the new file;
//   - a stream (a FIFO, a character device such as /dev/stdout), when the
//     caller allows streams: written into directly, never renamed over;
//   - anything else (a folder, a socket, a block device), or a stream where
//     streams are not allowed: refused.
#pragma once

#include <cstdint>
#include <string>

class TFileReplacement {
public:
    TFileReplacement() = default;
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;
    // Abandons an uncommitted write.
    ~TFileReplacement();

    // Prepares writing path: "" or why it cannot be written. Streams are
    // written into directly when streams is set, else refused.
    std::string Begin(const std::string& path, bool streams);
    // The file to write into: the fresh file beside the target, or the
    // target itself when it is a stream.
    const std::string& WritePath() const { return Write; }
    bool IsStream() const { return Stream; }
    // Everything is written: the fresh file is flushed to the disk, takes the
    // mode of the file it replaces and is renamed over it. "" or why not
    // (the fresh file is then removed).
    std::string Commit();
    // Removes the fresh file, if there is one.
    void Abandon();

private:
    std::string Target; // the file replaced: the path, or where its links lead
    std::string Write;
    bool Stream = false;
    bool KeepMode = false;
    unsigned Mode = 0;
};

// Writes length bytes of data in place of path (see TFileReplacement). ""
// or why not.
std::string ReplaceFileWith(const std::string& path, const void* data, int64_t length, bool streams);

// Whether two paths name one file: the same device and inode, or the same
// real path.
bool SameFile(const std::string& a, const std::string& b);
