#include "Export.h"

#include "SongControl.h"
#include "StripControl.h"
#include "Transport.h"
#include "load/SongLoader.h"
#include "model/FileReplace.h"
#include "model/MidiWindow.h"
#include "model/SongOptions.h"
#include "model/SongSnapshot.h"
#include "playback/AudioExport.h"

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Reports go to standard error, as "velmora: <text>".
class TStderrWindow : public TMidiWindow {
public:
    void ShowMessage(const std::string&, const std::string& text) override { Print(text); }
    void MessageBox(const std::string&, const std::string& text) override { Print(text); }
    static void Print(const std::string& text) { std::fprintf(stderr, "velmora: %s\n", text.c_str()); }
};

// The handler does no more than store the signal's number, which is all that is portable inside
// one; the export looks at it between steps.
volatile sig_atomic_t CancelSignal = 0;
void OnCancelSignal(int signal) { CancelSignal = signal; }

// While it lives, SIGINT and SIGTERM cancel the export instead of ending
// the program at once, so that no half-written file is left; the handlers
// before it come back afterwards.
class TCancelOnSignals {
public:
    TCancelOnSignals() {
        CancelSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnCancelSignal;
        sigemptyset(&action.sa_mask);
        // System calls that a signal interrupts are resumed where the system allows it, so file
        // access does not fail halfway because of the signal.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &OldInt);
        sigaction(SIGTERM, &action, &OldTerm);
    }
    ~TCancelOnSignals() {
        sigaction(SIGINT, &OldInt, nullptr);
        sigaction(SIGTERM, &OldTerm, nullptr);
    }
    // The signal that cancelled the export, or 0.
    int Signal() const { return CancelSignal; }

private:
    struct sigaction OldInt {
    }, OldTerm{};
};

// The render's progress on standard error: one line kept up to date on a
// terminal; otherwise (a log, a pipe) a plain line at most once a second.
class TProgressLines {
public:
    // The percentage is cut, not rounded: 0.999 shows 99, and 100 appears only when part reaches
    // 1. On a terminal "\r" goes back to the line's start, and the fixed width of the number
    // covers the text before it.
    void Show(double part) {
        const int percent = int(part * 100);
        const auto now = std::chrono::steady_clock::now();
        if (Terminal) {
            if (percent != Shown)
                std::fprintf(stderr, "\rvelmora: rendering %3d%%", percent);
        } else if (Shown < 0 || now - Last >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "velmora: rendering %d%%\n", percent);
            Last = now;
        } else {
            return;
        }
        Shown = percent;
    }
    // Ends the line that "\r" kept open. The object must therefore be gone before a result is
    // printed, which is why ExportFromCommandLine keeps it in an inner block.
    ~TProgressLines() {
        if (Terminal && Shown >= 0)
            std::fputc('\n', stderr);
    }

private:
    const bool Terminal = isatty(STDERR_FILENO) == 1;
    // -1 means that nothing has been shown yet, so the first call prints even at 0 percent.
    int Shown = -1;
    std::chrono::steady_clock::time_point Last{};
};

} // namespace

std::string ExportTargetProblem(const std::string& out, const std::string& song) {
    if (!song.empty() && SameFile(out, song))
        return "it is the song being exported";
    return "";
}

bool SongExportable(const TSongLoad& load) {
    return load.Outcome == TLoadOutcome::Loaded && load.Reports.Errors() == 0 && Song().MidiEventIndexIn.load() > 0;
}

std::string PrepareExport(TExportKind kind, const std::string& out, const TMidiData& image, TExportJob& job) {
    if (image.Length <= 0 || Song().MidiEventIndexIn.load() <= 0)
        return "no song is loaded";
    if (const std::string problem = ExportTargetProblem(out, FileName); !problem.empty())
        return problem;
    if (kind == TExportKind::Audio && AudioFileTypeOf(out).empty())
        return "the file type is not known (use .wav, .flac or .ogg)";
    job.Kind = kind;
    job.Out = out;
    job.Song = TakeSongOutput(image, SelectedBankPath());
    return "";
}

// Only audio passes progress on. A MIDI export writes its image in one go, never calls it and so
// cannot be cancelled once begun.
std::string RunExport(const TExportJob& job, const std::function<bool(double)>& progress) {
    if (job.Kind == TExportKind::Audio)
        return ExportAudio(job.Song, job.Out, progress);
    const std::vector<uint8_t>& image = job.Song.MidiImage;
    if (image.empty())
        return "no song is loaded";
    return ReplaceFileWith(job.Out, image.data(), int64_t(image.size()), true);
}

int ExportFromCommandLine(const std::string& option, const std::string& out, const std::string& song) {
    TStderrWindow window;
    SetGui(&window);
    struct TRestore {
        ~TRestore() { SetGui(nullptr); }
    } restore;
    TCancelOnSignals signals;
    auto notWritten = [&](const std::string& why) {
        TStderrWindow::Print("\"" + out + "\" was not written: " + why);
        return 1;
    };
    // Checked before the load too: a song that cannot be read is not
    // worth loading when the target is refused anyway.
    if (const std::string problem = ExportTargetProblem(out, song); !problem.empty())
        return notWritten(problem);

    auto loader = std::make_unique<TSongLoader>();
    ResetSharedValues(Song().MidiData);
    FindSoundBanks();
    const TSongLoad load = LoadSong(*loader, song);
    if (!SongExportable(load)) {
        if (load.Reports.Errors() == 0)
            TStderrWindow::Print("\"" + song + "\" could not be loaded");
        return 1;
    }
    SetSystemState(MidiUp);

    TExportJob job;
    // The image of the song the load published.
    std::string error =
        PrepareExport(option == "--export-midi" ? TExportKind::Midi : TExportKind::Audio, out, Song().MidiData, job);
    if (error.empty() && signals.Signal() == 0) {
        TProgressLines progress;
        error = RunExport(job, [&](double part) {
            if (signals.Signal() != 0)
                return false;
            if (job.Kind == TExportKind::Audio)
                progress.Show(part);
            return true;
        });
    }
    if (signals.Signal() != 0) {
        notWritten("the export was cancelled");
        return 128 + signals.Signal();
    }
    return error.empty() ? 0 : notWritten(error);
}
