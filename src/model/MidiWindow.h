// Everything the core may show in the windows.
//
// A load (on its own thread) does not call it: what it would show and report
// comes back with it (LoadReports.h), and the window thread shows it through
// this interface after the load (ShowLoadReports in control/SongControl.h).
// It only displays: the core keeps its state itself (the channel strips in
// model/ChannelStrip.h). The Qt main window implements it; tests implement
// it with a recorder; velmora-dump collects the reports with its own.
//
// Only the window thread calls these functions.
#pragma once

#include <string>

class TMidiWindow {
public:
    virtual ~TMidiWindow() = default;

    // The main window's and the lyrics window's caption.
    virtual void SetCaption(const std::string& text) { (void)text; }
    // Panel 0..3 of the main window's status bar.
    virtual void SetStatusPanel(int panel, const std::string& text) { (void)panel, (void)text; }
    virtual void SetTextMenuItemVisible(bool visible) { (void)visible; }
    virtual void HideLyricsWindow() {}

    // Shows a report in the message window. Called through ErrorMessage(),
    // which also counts it in Errors.
    virtual void ShowMessage(const std::string& caption, const std::string& text) { (void)caption, (void)text; }
    // A modal message box.
    virtual void MessageBox(const std::string& caption, const std::string& text) { (void)caption, (void)text; }
};

// The installed window; a silent one until the program installs its own.
TMidiWindow& Gui();
void SetGui(TMidiWindow* window);

// Shows a report in the message window and counts it in Errors. On a thread
// that runs a load, the report goes into that load's collector instead
// (LoadReports.h).
void ErrorMessage(const std::string& caption, const std::string& text);
// Shows a report that does not stop the load (the song still plays) and
// counts it in Notices: the message window stays up to show it. In a load,
// into its collector.
void NoticeMessage(const std::string& caption, const std::string& text);
