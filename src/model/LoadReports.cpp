/*
 * Routes the reports, progress, shown texts and song of a load through one thread-local record of
 * pointers, so loading code makes the same calls inside a load and outside it. TLoadScope fills
 * the record and its destructor clears it; the free functions test the pointer they need and, when
 * it is null, fall back to the window, the global counters, the published song or nothing. The
 * record owns nothing, so what the scope was given must outlive it.
 */
#include "LoadReports.h"

#include "MidiWindow.h"
#include "Song.h"

namespace {

// The load that runs on this thread, or none.
struct TLoadContext {
    // Points at the caller's owning pointer, not at the song, so FreshSong can replace the object
    // and the caller still holds the current one.
    std::unique_ptr<TSong>* Song = nullptr;
    TLoadReports* Reports = nullptr;
    TLoadShown* Shown = nullptr;
    TLoadControl* Control = nullptr;
};
thread_local TLoadContext Current;

} // namespace

void TLoadReports::Add(const std::string& caption, const std::string& text, TLoadReport::TKind kind) {
    if (kind == TLoadReport::Error) {
        if (errors_ == 0)
            firstError_ = text;
        ++errors_;
    } else if (kind == TLoadReport::Notice) {
        ++notices_;
    }
    reports_.push_back({caption, text, kind});
}

TLoadScope::TLoadScope(std::unique_ptr<TSong>& song, TLoadReports& reports, TLoadShown& shown, TLoadControl* control) {
    if (!song)
        song = std::make_unique<TSong>();
    Current = {&song, &reports, &shown, control};
    SongDetail::Filling = song.get();
    LoadSystemState = &state_;
}

TLoadScope::~TLoadScope() {
    Current = {};
    SongDetail::Filling = nullptr;
    LoadSystemState = nullptr;
}

bool InLoad() { return Current.Reports != nullptr; }

int64_t LoadErrors() { return Current.Reports ? Current.Reports->Errors() : Errors; }

TLoadShown& LoadShown() {
    thread_local TLoadShown unread;
    if (Current.Shown)
        return *Current.Shown;
    unread = {};
    return unread;
}

// With 0.6 stored, a part of 0.1 is ignored and 1.3 is stored as 1.
void LoadProgress(double part) {
    // Never back: the steps of a load (a score's conversion, then the
    // decoding of its image) each count from their start.
    if (Current.Control && part > Current.Control->Progress.load(std::memory_order_relaxed))
        Current.Control->Progress.store(part > 1 ? 1 : part, std::memory_order_relaxed);
}

bool LoadCancelled() { return Current.Control && Current.Control->Cancel.load(std::memory_order_relaxed); }

void FreshSong() {
    if (!Current.Song) {
        NewSong();
        return;
    }
    *Current.Song = std::make_unique<TSong>();
    // The assignment above destroyed the old song, so Filling must move at once; references taken
    // from Song() before this call are dead.
    SongDetail::Filling = Current.Song->get();
}

namespace {

// A report: in a load, into its collector; else shown in the window and
// counted there.
void Report(const std::string& caption, const std::string& text, TLoadReport::TKind kind) {
    if (Current.Reports) {
        Current.Reports->Add(caption, text, kind);
        return;
    }
    if (kind == TLoadReport::Box) {
        Gui().MessageBox(caption, text);
        return;
    }
    ++(kind == TLoadReport::Error ? Errors : Notices);
    Gui().ShowMessage(caption, text);
}

} // namespace

void ErrorMessage(const std::string& caption, const std::string& text) { Report(caption, text, TLoadReport::Error); }

void NoticeMessage(const std::string& caption, const std::string& text) { Report(caption, text, TLoadReport::Notice); }

void LoadMessageBox(const std::string& caption, const std::string& text) { Report(caption, text, TLoadReport::Box); }
