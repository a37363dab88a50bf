// A window for the score benchmarks: counts the reports of a load and shows
// nothing.
#pragma once

#include "model/MidiWindow.h"

#include <string>

class QuietWindow : public TMidiWindow {
public:
    int reports = 0;
    void ShowMessage(const std::string&, const std::string&) override { ++reports; }
    void MessageBox(const std::string&, const std::string&) override { ++reports; }
};
