// Everything the core may ask of the windows.
//
// The loader, the decoder and the converter run on the window thread and show
// what they find: channel strips, captions, status panels, reports. They reach
// the windows only through this interface. The Qt main window implements it;
// tests implement it with a recorder; velmora-dump uses the silent default.
//
// Channels are 1..16. Only the window thread calls these functions.
#pragma once

#include <string>

class TMidiWindow {
public:
    virtual ~TMidiWindow() = default;

    // ---- channel strip (check box, instrument drop-down, pan scroll bar)

    // Before a load: untick, caption "Channel <c>", hide and disable all three
    // controls, select drop-down entry 0.
    virtual void StripReset(int c) { (void)c; }
    // Fill the drop-down with its six entries, text "Original"; disable the
    // pan scroll bar.
    virtual void StripFillInstruments(int c) { (void)c; }
    virtual void StripSetChecked(int c, bool checked) { (void)c, (void)checked; }
    virtual bool StripEnabled(int c) const { (void)c; return false; }
    virtual std::string StripCaption(int c) const { (void)c; return {}; }
    // Sets the check box's caption and its hint to the same text.
    virtual void StripSetCaption(int c, const std::string& caption) { (void)c, (void)caption; }
    // Makes all three controls visible; with enable, also enables the check
    // box and the drop-down.
    virtual void StripShow(int c, bool enable) { (void)c, (void)enable; }
    virtual void PanEnable(int c) { (void)c; }
    virtual int PanPosition(int c) const { (void)c; return 64; }
    virtual void PanSetPosition(int c, int position) { (void)c, (void)position; }

    // ---- window texts

    // The main window's and the lyrics window's caption, both.
    virtual void SetCaptions(const std::string& text) { (void)text; }
    virtual void SetMainCaption(const std::string& text) { (void)text; }
    virtual void SetStatusPanel(int panel, const std::string& text) { (void)panel, (void)text; }
    virtual void SetTextMenuItemVisible(bool visible) { (void)visible; }
    virtual void HideLyricsWindow() {}

    // ---- reports

    // Shows a report in the message window. Called through ErrorMessage(),
    // which also counts it in Errors.
    virtual void ShowMessage(const std::string& caption, const std::string& text) { (void)caption, (void)text; }
    // A modal message box.
    virtual void MessageBox(const std::string& caption, const std::string& text) { (void)caption, (void)text; }

    // ---- the load's steps that belong to the main window

    // The window part of the reset before a load.
    virtual void InitialisationWindow() {}
    // Start of a load: enable Play, hide the Text menu item, tempo field
    // "100", transposition field "0", progress bar 0.
    virtual void LoadStarting() {}
    // After a clean decode: read the song's options, set up the cycle
    // buttons, auto play, enable the Mixer and Auto Play menu items, show the
    // window when started with arguments.
    virtual void SongDecoded() {}
    // Lay the main window out for the rows now shown.
    virtual void LayOut() {}
    // Save the current song's options (the too-big report does this).
    virtual void SaveOptions() {}
};

// The installed window; a silent one until the program installs its own.
TMidiWindow& Gui();
void SetGui(TMidiWindow* window);

// Shows a report in the message window and counts it in Errors.
void ErrorMessage(const std::string& caption, const std::string& text);
