// What the program costs a user: the time from the process's start to its
// main window painted with a song loaded, and the peak resident memory while
// a song plays from start to end.
//
// The window's time is taken ten times: the program prints the monotonic
// clock at its first paint (VELMORA_FIRST_PAINT), and the time is counted
// from just before the program is started. The memory is the peak resident
// set of one play of the song in test mode (-C), the synthesizer writing
// its sound to a file, taken from the kernel when the program ends.
// Without a display the windows go to Qt's offscreen platform.
//
// Usage: StartupBench [VELMORA [SONG]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Starts the program with its standard error on a pipe; returns the pid.
pid_t Start(const std::vector<std::string>& args, int& errRead) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    errRead = fds[0];
    return pid;
}

// Reads the program's standard error until the first-paint line; returns
// its time, or -1 when the program ended without one.
int64_t FirstPaint(int errRead) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(errRead, buffer, sizeof buffer);
        if (got <= 0)
            return -1;
        text.append(buffer, size_t(got));
        const size_t at = text.find("first paint at ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return std::strtoll(text.c_str() + at + 15, nullptr, 10);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string velmora = argc > 1 ? argv[1] : VELMORA_PROGRAM;
    const std::string song = argc > 2 ? argv[2] : VELMORA_EXAMPLES "/little-waltz.mid";
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char home[] = "/tmp/velmora-bench-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    setenv("XDG_DATA_HOME", home, 1); // no remembered settings of the user's
    const std::string wav = std::string(home) + "/out.wav";
    setenv("VELMORA_SYNTH_SETTINGS", ("audio.driver=file;audio.file.name=" + wav).c_str(), 1);

    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
        setenv("VELMORA_FIRST_PAINT", "1", 1);
        const int64_t started = MonotonicNs();
        int err = -1;
        const pid_t pid = Start({velmora, song}, err);
        if (pid < 0) {
            std::fprintf(stderr, "%s could not be started\n", velmora.c_str());
            return 1;
        }
        const int64_t painted = FirstPaint(err);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(err);
        if (painted < 0) {
            std::fprintf(stderr, "the program ended without painting its window\n");
            return 1;
        }
        ms.push_back(double(painted - started) / 1e6);
    }
    unsetenv("VELMORA_FIRST_PAINT");
    std::sort(ms.begin(), ms.end());
    std::printf("start to main window painted with %s loaded: median %.0f ms, min %.0f ms, max %.0f ms (%zu runs)\n",
                song.c_str(), ms[ms.size() / 2], ms.front(), ms.back(), ms.size());

    int err = -1;
    const int64_t started = MonotonicNs();
    const pid_t pid = Start({velmora, song, "-C"}, err);
    if (pid < 0)
        return 1;
    char buffer[4096];
    while (read(err, buffer, sizeof buffer) > 0) {
    }
    close(err);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::printf("peak resident memory playing %s to its end (%.1f s): %.1f MB\n", song.c_str(),
                double(MonotonicNs() - started) / 1e9, double(usage.ru_maxrss) / 1024);
    std::remove(wav.c_str());
    rmdir(home);
    return 0;
}
