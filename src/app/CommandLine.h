// The program's command line:
//
//   velmora [--new-instance] [SONG...]
//   velmora SONG -T | -C
//   velmora --export-midi OUT.mid SONG
//   velmora --export-audio OUT.wav SONG
//   velmora --help | --version
#pragma once

#include <string>
#include <vector>

enum class TCommand {
    Window,     // open the window (with the songs and the switch, if given)
    ExportMidi, // export and exit
    ExportAudio,
    Help,    // print the usage, exit 0
    Version, // print the version, exit 0
    Wrong    // print Error and the usage, exit 2
};

struct TCommandLine {
    TCommand Command = TCommand::Window;
    std::string Out, Song;          // for the exports
    std::vector<std::string> Songs; // for the window, in order
    std::string Mode;               // for the window: "-T", "-C" or ""
    bool NewInstance = false;       // a window of its own, even while Velmora runs
    std::string Error;              // for Wrong: one line
};

// args: the arguments after the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const VelmoraUsage;

// args without Qt's own options (-platform NAME, -style NAME, -style=NAME,
// -reverse, ... and their "--" forms), which QApplication takes for itself:
// what our parser is to see.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args);
