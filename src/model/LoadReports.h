// What one load reports and would show, and the load's own view of the
// program while it runs on a thread.
//
// The loader, the decoder and the converter report through ErrorMessage and
// NoticeMessage (MidiWindow.h). While a load runs, a TLoadScope on its
// thread makes those reports go into the load's collector (TLoadReports)
// and what the load would show in the windows (captions, status panels, the
// Text menu item) into its TLoadShown. Both travel back with the load's
// result; the window thread shows them after the load (ShowLoadReports in
// control/SongControl.h). Outside a load, reports go to the window as they
// always did.
//
// The scope also gives the thread the song being filled (Song() prefers it),
// a state of its own (GetSystemState and SetSystemState on the thread), and
// the load's progress and cancel flag.
#pragma once

#include "UnitMidiDefinitions.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TSong;

// One report of a load, in the order the load made it.
struct TLoadReport {
    enum TKind { Error, Notice, Box };
    std::string Caption;
    std::string Text;
    TKind Kind = Error; // Box: a modal message box, no count
};

// The reports of one load.
class TLoadReports {
public:
    void Add(const std::string& caption, const std::string& text, TLoadReport::TKind kind);
    const std::vector<TLoadReport>& All() const { return reports_; }
    // The reports that stop a load, and those that let it go on.
    int64_t Errors() const { return errors_; }
    int64_t Notices() const { return notices_; }
    // The first error's text ("" without one): the report the message
    // window shows first.
    const std::string& FirstErrorText() const { return firstError_; }
    // The first report of any kind ("" without one).
    std::string FirstText() const { return reports_.empty() ? std::string() : reports_.front().Text; }

private:
    std::vector<TLoadReport> reports_;
    int64_t errors_ = 0;
    int64_t notices_ = 0;
    std::string firstError_;
};

// What a load would show in the windows: the last caption, status panel
// texts and Text menu item state it set, and whether it hid the lyrics
// window. The window thread shows them after the load.
struct TLoadShown {
    std::optional<std::string> Caption;
    std::optional<std::string> Panels[4];
    std::optional<bool> TextMenuItemVisible;
    bool LyricsWindowHidden = false;

    void SetCaption(const std::string& text) { Caption = text; }
    void SetStatusPanel(int panel, const std::string& text) {
        if (panel >= 0 && panel < 4)
            Panels[panel] = text;
    }
    void SetTextMenuItemVisible(bool visible) { TextMenuItemVisible = visible; }
    void HideLyricsWindow() { LyricsWindowHidden = true; }
};

// The window thread's hold on a load that runs on its own thread: the part
// done (0..1) and the request to stop.
struct TLoadControl {
    std::atomic<double> Progress{0};
    std::atomic<bool> Cancel{false};
};

// While it lives, the calling thread runs one load: its reports go into
// reports, what it would show into shown, Song() gives song (which the
// scope owns and the load may replace with a fresh one, FreshSong), and the
// thread's state is its own, starting at MidiStarting. Scopes do not nest.
class TLoadScope {
public:
    TLoadScope(std::unique_ptr<TSong>& song, TLoadReports& reports, TLoadShown& shown, TLoadControl* control);
    ~TLoadScope();
    TLoadScope(const TLoadScope&) = delete;
    TLoadScope& operator=(const TLoadScope&) = delete;

    // The state the load left on its thread.
    TSystemState State() const { return state_; }

private:
    TSystemState state_ = MidiStarting;
};

// A load scope is installed on this thread.
bool InLoad();
// The reports of the load on this thread that stop it; outside a load, the
// window's count (Errors).
int64_t LoadErrors();
// What the load on this thread would show; outside a load, a record nobody
// reads.
TLoadShown& LoadShown();
// The load on this thread has done part (0..1) of its work (the part shown
// only grows).
void LoadProgress(double part);
// The window asked the load on this thread to stop.
bool LoadCancelled();
// A modal message box: in a load, a report of its own (kind Box) that does
// not count; else the window's.
void LoadMessageBox(const std::string& caption, const std::string& text);
// The song being filled starts again from a fresh, empty one: in a load its
// own, else a fresh published song (NewSong).
void FreshSong();
