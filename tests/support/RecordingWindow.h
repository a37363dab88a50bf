// A window for tests: records what the core shows, and answers the core's
// questions about the channel strip from what it recorded.
#pragma once

#include "model/MidiWindow.h"

#include <string>
#include <vector>

struct RecordedStrip {
    bool checked = false;
    bool visible = false;
    bool enabled = false;
    bool panEnabled = false;
    int pan = 64;
    std::string caption;
};

class RecordingWindow : public TMidiWindow {
public:
    struct Report {
        std::string caption, text;
    };
    std::vector<Report> reports;     // message window
    std::vector<Report> messageBoxes; // modal boxes
    std::string captions;            // main and lyrics window caption
    std::string mainCaption;
    std::string status[4];
    bool textMenuItem = false;
    int songDecoded = 0;
    int layOuts = 0;
    int optionSaves = 0;
    RecordedStrip strip[17];

    RecordingWindow() { SetGui(this); }
    ~RecordingWindow() override { SetGui(nullptr); }

    void StripReset(int c) override {
        strip[c] = RecordedStrip{};
        strip[c].caption = "Channel " + std::to_string(c);
    }
    void StripFillInstruments(int c) override { strip[c].panEnabled = false; }
    void StripSetChecked(int c, bool checked) override { strip[c].checked = checked; }
    bool StripEnabled(int c) const override { return strip[c].enabled; }
    std::string StripCaption(int c) const override { return strip[c].caption; }
    void StripSetCaption(int c, const std::string& caption) override { strip[c].caption = caption; }
    void StripShow(int c, bool enable) override {
        strip[c].visible = true;
        if (enable)
            strip[c].enabled = true;
    }
    void PanEnable(int c) override { strip[c].panEnabled = true; }
    int PanPosition(int c) const override { return strip[c].pan; }
    void PanSetPosition(int c, int position) override { strip[c].pan = position; }
    void SetCaptions(const std::string& text) override { captions = text; }
    void SetMainCaption(const std::string& text) override { mainCaption = text; }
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
    void SongDecoded() override { ++songDecoded; }
    void LayOut() override { ++layOuts; }
    void SaveOptions() override { ++optionSaves; }

    std::string FirstReport() const { return reports.empty() ? std::string() : reports.front().text; }
};
