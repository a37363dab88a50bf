// The program's windows, created as the program starts: the main window,
// then the message window as its tool window, so that the message window
// stays above it (with a song to load it is shown at once: it is what the
// user sees while the song loads); then the mixer, lyrics and manual
// windows, each known to the main window.
#pragma once

#include "UnitManual.h"
#include "UnitMessage.h"
#include "UnitMidiGui.h"
#include "UnitMidiMixer.h"
#include "UnitText.h"

#include <QStringList>

#include <memory>

struct TVelmoraWindows {
    std::unique_ptr<TFormMidiGui> Main;
    std::unique_ptr<TFormMessage> Message; // a child of Main: declared after it, so it goes first
    std::unique_ptr<TFormMidiMixer> Mixer;
    std::unique_ptr<TFormManual> Manual;
    std::unique_ptr<TFormText> Text;
};

// args: the command-line arguments after the program's name.
TVelmoraWindows CreateVelmoraWindows(const QStringList& args);
