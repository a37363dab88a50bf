/*
 * Files are opened first and judged afterwards by their descriptor, so the file that was checked
 * is the file that is read, whatever happens to its name meanwhile. ReadRegularFile takes its
 * descriptor from OpenRegularFile and closes it; any other caller must close it itself. Failures
 * come back as text made to follow a subject such as "could not be read:", with FileKindName
 * wording the refusal of a wrong kind.
 */
#include "FileRead.h"

#include "UnitMidiDefinitions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

std::string FileKindName(unsigned mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

int OpenRegularFile(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no file was named";
        return -1;
    }
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT ? std::string("it does not exist")
                                : std::string("it could not be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Kept before the strings and close can change errno. A failed fstat leaves the zeroed
        // mode, which selects the errno wording.
        const int saved = errno;
        error = S_ISREG(st.st_mode) || st.st_mode == 0
                    ? std::string("it could not be opened (") + std::strerror(saved) + ")"
                    : "it is " + FileKindName(st.st_mode) + ", not a regular file";
        close(fd);
        return -1;
    }
    // Only the open had to be non-blocking; later reads wait for data normally.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string ReadRegularFile(const std::string& path, int64_t limit, std::string& text) {
    text.clear();
    std::string error;
    const int fd = OpenRegularFile(path, error);
    if (fd < 0)
        return error;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= limit)
        text.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("it could not be read (") + std::strerror(errno) + ")";
            break;
        }
        if (got == 0)
            break;
        // The size the file reports is not trusted: files under /proc say 0
        // and may never end.
        if (int64_t(text.size()) + got > limit) {
            error = "it is larger than " + IntToStr(limit) + " bytes";
            break;
        }
        text.append(buffer, size_t(got));
    }
    close(fd);
    // A failure part-way through hands back no partial text.
    if (!error.empty())
        text.clear();
    return error;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Addition overflows only when both operands have the same sign, so b's sign tells the side:
    // the maximum plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
