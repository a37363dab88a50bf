// A window for tests: records what the core shows.
#pragma once

#include "model/MidiWindow.h"

#include <string>
#include <vector>

// Registers itself as the core's window for its whole lifetime and stores what it is shown in
// plain fields that a test can read afterwards. Messages and modal boxes pile up in order of
// arrival, while the caption, status panels and menu flag hold just the latest value.
class RecordingWindow : public TMidiWindow {
public:
    struct Report {
        std::string caption, text;
    };
    std::vector<Report> reports;      // message window
    std::vector<Report> messageBoxes; // modal boxes
    std::string caption;              // main and lyrics window caption
    std::string status[4];
    bool textMenuItem = false;

    RecordingWindow() { SetGui(this); }
    ~RecordingWindow() override { SetGui(nullptr); }

    void SetCaption(const std::string& text) override { caption = text; }
    void SetStatusPanel(int panel, const std::string& text) override {
        if (panel >= 0 && panel < 4)
            status[panel] = text;
    }
    void SetTextMenuItemVisible(bool visible) override { textMenuItem = visible; }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        reports.push_back({caption, text});
    }
    void MessageBox(const std::string& caption, const std::string& text) override {
        messageBoxes.push_back({caption, text});
    }

    // An empty string also comes back when nothing was reported, so check reports.empty() to tell
    // that from a report without text.
    std::string FirstReport() const { return reports.empty() ? std::string() : reports.front().text; }
};
