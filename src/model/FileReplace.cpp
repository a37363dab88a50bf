/*
 * Replaces a file's content in one step: the new bytes go to a fresh file in the target's folder,
 * which is then renamed over the target. Begin settles the target and the path to write, the
 * caller writes and closes that path, and Commit syncs and renames it; without a successful Commit
 * the destructor removes the fresh file and the target keeps its old content. A FIFO or character
 * device, where streams allows one, is written directly. ReplaceFileWith runs the whole sequence
 * for bytes in memory.
 */
#include "FileReplace.h"

#include "FileRead.h"
#include "UnitMidiDefinitions.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The fresh files beside target that writes killed before their end left
// (their process is gone): removed, so that they do not pile up. A fresh
// file is the target's name, cut short as CreateFileBeside cuts it, and
// ".part-<pid>-<n>"; one of a process that still runs is left alone.
void RemoveStaleFilesBeside(const std::string& target) {
    const std::string name = ExtractFileName(target);
    const std::string folder = target.substr(0, target.size() - name.size());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // The last ".part-" is taken, since the target's own name may contain one.
        const size_t part = file.rfind(".part-");
        if (part == std::string::npos)
            continue;
        const std::string suffix = file.substr(part);
        // The prefix must be exactly as long as CreateFileBeside would leave it. For
        // "Song.mid.part-1234-0" the suffix has 12 characters, so min(8, 255 - 12) = 8, which is
        // where the suffix starts.
        if (file.compare(0, part, name, 0, std::min(name.size(), size_t(NAME_MAX) - suffix.size())) != 0 ||
            part != std::min(name.size(), size_t(NAME_MAX) - suffix.size()))
            continue;
        char* end = nullptr;
        const long pid = std::strtol(suffix.c_str() + 6, &end, 10);
        // This process's own files are skipped because another thread may still be writing one.
        if (pid <= 0 || pid == getpid() || *end != '-' || end[1] == '\0' ||
            std::strspn(end + 1, "0123456789") != std::strlen(end + 1))
            continue;
        // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it gone; a
        // refusal for lack of permission means it still runs.
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            unlink((folder + file).c_str());
    }
    closedir(dir);
}

// A new, empty file beside target under a fresh name (never following a
// link, with the permissions a new file gets); "" with why in error when
// none can be made. The name is the target's with ".part-<pid>-<n>"
// appended, the target's name cut short where the whole would pass the
// file-name limit.
std::string CreateFileBeside(const std::string& target, std::string& error) {
    // Shared by all threads, so that two writes in one process get different names.
    static std::atomic<int> counter{0};
    RemoveStaleFilesBeside(target);
    const std::string name = ExtractFileName(target);
    const std::string folder = target.substr(0, target.size() - name.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = ".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const std::string fresh =
            folder + name.substr(0, std::min(name.size(), size_t(NAME_MAX) - suffix.size())) + suffix;
        const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return fresh;
        }
        // Only a name already taken is worth another attempt, with the next counter value; other
        // errors would come back each time.
        if (errno != EEXIST) {
            error =
                "the folder " + Quoted(ExtractFileDir(target)) + " cannot be written (" + std::strerror(errno) + ")";
            return "";
        }
    }
    error = "no new file could be made in " + Quoted(ExtractFileDir(target));
    return "";
}

} // namespace

TFileReplacement::~TFileReplacement() { Abandon(); }

std::string TFileReplacement::Begin(const std::string& path, bool streams) {
    // Must come before Stream is reset, because Abandon reads it to decide whether the earlier
    // Write may be deleted.
    Abandon();
    Target = path;
    Stream = KeepMode = false;
    if (path.empty())
        return "no file was named";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // A missing target is no error: the rename will create it, with the permissions the fresh
        // file got.
        if (errno != ENOENT)
            return Quoted(path) + " cannot be reached (" + std::strerror(errno) + ")";
    } else if (S_ISREG(st.st_mode)) {
        // The file itself is replaced, wherever links to it lie.
        if (char* real = realpath(path.c_str(), nullptr)) {
            Target = real;
            std::free(real);
        }
        // The fresh file has default permissions, so Commit gives it the old file's, such as 0600
        // for a private one.
        KeepMode = true;
        Mode = st.st_mode & 07777;
    } else if (streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // Write is the stream's own path here, not a fresh file, so it must never be unlinked or
        // renamed.
        Write = path;
        Stream = true;
        return "";
    } else {
        return Quoted(path) + " is " + FileKindName(st.st_mode) + ", not a file that can be replaced";
    }
    std::string error;
    Write = CreateFileBeside(Target, error);
    return Write.empty() ? error : "";
}

std::string TFileReplacement::Commit() {
    if (Stream) {
        Write.clear();
        return "";
    }
    if (Write.empty())
        return "nothing was written";
    int error = 0;
    // The data is synced before the rename, so that a crash cannot leave the target's name on
    // content that never reached the disk.
    const int fd = open(Write.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0 || (KeepMode && fchmod(fd, Mode) != 0))
        error = errno;
    if (fd >= 0)
        close(fd);
    if (error != 0) {
        Abandon();
        return std::string("the file could not be written (") + std::strerror(error) + ")";
    }
    if (std::rename(Write.c_str(), Target.c_str()) != 0) {
        // Saved first, since the unlink in Abandon can change errno.
        error = errno;
        Abandon();
        return "the file " + Quoted(Target) + " could not be replaced (" + std::strerror(error) + ")";
    }
    // The fresh name no longer exists; clearing it leaves the destructor nothing to delete.
    Write.clear();
    return "";
}

void TFileReplacement::Abandon() {
    if (!Stream && !Write.empty())
        unlink(Write.c_str());
    Write.clear();
}

std::string ReplaceFileWith(const std::string& path, const void* data, int64_t length, bool streams) {
    TFileReplacement file;
    // On each early return from here on, the destructor of file removes what was begun.
    if (std::string error = file.Begin(path, streams); !error.empty())
        return error;
    // A stream's path may itself be a link, as Begin's stat follows links, so only a fresh file is
    // opened with O_NOFOLLOW.
    const int fd = open(file.WritePath().c_str(), O_WRONLY | O_CLOEXEC | (file.IsStream() ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return std::string("the file could not be written (") + std::strerror(errno) + ")";
    // Cleared so that a failed write that sets no errno is reported as EIO and not as some older
    // error.
    errno = 0;
    int error = WriteAll(fd, data, length) ? 0 : (errno ? errno : EIO);
    // Some file systems report a failed write only at close; the first error is the one kept.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return std::string("the file could not be written (") + std::strerror(error) + ")";
    return file.Commit();
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file, so hard links and symbolic links to it match too.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    char* ra = realpath(a.c_str(), nullptr);
    char* rb = realpath(b.c_str(), nullptr);
    // A path that does not exist resolves to null, so two equal names of a missing file count as
    // different.
    const bool same = ra && rb && std::strcmp(ra, rb) == 0;
    std::free(ra);
    std::free(rb);
    return same;
}
