// What the program costs a user: the time from the process's start to its
// main window painted with a song loaded, and the peak resident memory while
// a song plays from start to end.
//
// The start is measured in two parts, ten times each, the median taken:
// - the process itself: starting the program until it has answered
//   --version, which loads its libraries and returns before any window;
// - the windows: in a fresh child process of this benchmark, from just
//   before the application object is made to the main window's first paint,
//   the windows created as the program creates them and the song loaded by
//   their status timer.
// Their sum is the time a user waits. The memory is the peak resident set
// of one play of the song with -C, the synthesizer writing its sound to a
// file, taken from the kernel when the program ends. Without a display the
// windows go to Qt's offscreen platform.
//
// Usage: StartupBench [VELMORA [SONG]]
#include "ui/Windows.h"

#include <QApplication>
#include <QEvent>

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

// Nanoseconds from the application object's making to the main window's
// first paint with song loaded, in a fresh child process; -1 on failure.
int64_t WindowsPainted(const std::string& song) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int64_t started = MonotonicNs();
        int argc = 2;
        std::string program = "velmora", argument = song;
        char* argv[] = {program.data(), argument.data(), nullptr};
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        const TVelmoraWindows windows = CreateVelmoraWindows(QStringList{QString::fromStdString(song)});
        struct TPaint : QObject {
            int64_t started;
            int out;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    const int64_t ns = MonotonicNs() - started;
                    const bool sent = write(out, &ns, sizeof ns) == ssize_t(sizeof ns);
                    _exit(sent ? 0 : 1);
                }
                return false;
            }
        } paint;
        paint.started = started;
        paint.out = fds[1];
        windows.Main->installEventFilter(&paint);
        app.exec();
        _exit(1);
    }
    close(fds[1]);
    int64_t ns = -1;
    if (pid < 0 || read(fds[0], &ns, sizeof ns) != ssize_t(sizeof ns))
        ns = -1;
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return ns;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    std::vector<double> process, windows;
    for (int run = 0; run < 10; ++run) {
        int err = -1;
        const int64_t started = MonotonicNs();
        const pid_t pid = Start({velmora, "--version"}, err);
        if (pid < 0) {
            std::fprintf(stderr, "%s could not be started\n", velmora.c_str());
            return 1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        process.push_back(double(MonotonicNs() - started) / 1e6);
        close(err);
        const int64_t painted = WindowsPainted(song);
        if (painted < 0) {
            std::fprintf(stderr, "the windows were never painted\n");
            return 1;
        }
        windows.push_back(double(painted) / 1e6);
    }
    std::printf("start to main window painted with %s loaded: %.0f ms (median of 10: the process %.0f ms, "
                "the windows and the load %.0f ms)\n",
                song.c_str(), Median(process) + Median(windows), Median(process), Median(windows));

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
