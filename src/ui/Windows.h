// The program's windows, created as the program starts: with a song to load
// the message window first (it is what the user sees while the song loads),
// otherwise the main window first; then the mixer, lyrics and manual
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
    std::unique_ptr<TFormMessage> Message;
    std::unique_ptr<TFormMidiGui> Main;
    std::unique_ptr<TFormMidiMixer> Mixer;
    std::unique_ptr<TFormManual> Manual;
    std::unique_ptr<TFormText> Text;
};

// args: the command-line arguments after the program's name.
TVelmoraWindows CreateVelmoraWindows(const QStringList& args);
