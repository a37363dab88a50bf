/*
 * Turns the program's arguments into one TCommandLine that main acts on before any window system
 * is reached. WithoutQtOptions runs first and drops what QApplication takes for itself, since
 * ParseCommandLine refuses a switch it does not know. Both work on copies, so QApplication still
 * gets the full argv. For "-style fusion a.mid -T" the parser sees "a.mid -T": one song, with Mode
 * "-T".
 */
#include "CommandLine.h"

const char* const VelmoraUsage = "usage: velmora [--new-instance] [SONG...]\n"
                                 "       velmora SONG -T | -C\n"
                                 "       velmora --export-midi OUT.mid SONG\n"
                                 "       velmora --export-audio OUT.wav|OUT.flac|OUT.ogg SONG\n"
                                 "Plays Standard MIDI Files (.mid, .midi, .kar, .rmi) and MusicXML scores (.xml,\n"
                                 ".musicxml, .mxl, .mscz).\n"
                                 "While Velmora runs, the songs go to its window's queue.\n"
                                 "  --new-instance  opens a window of its own even while Velmora runs\n"
                                 "  -T              test mode: plays SONG into SONG.testdata, then exits\n"
                                 "  -C              plays SONG at once and exits after its end\n"
                                 "  --export-midi   writes SONG's MIDI image (a score's converted one) to OUT\n"
                                 "  --export-audio  renders SONG with its settings to OUT, no window\n"
                                 "  --help          prints this and exits\n"
                                 "  --version       prints the version and exits\n";

namespace {

// A lone "-" is no switch, so it counts as a song name.
bool IsSwitch(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Starts from a fresh TCommandLine, so songs or a mode gathered before the error are not passed
// on.
TCommandLine Wrong(const std::string& error) {
    TCommandLine line;
    line.Command = TCommand::Wrong;
    line.Error = error;
    return line;
}

} // namespace

// Help, version and the exports count only as the first argument; further on, "--help" is an
// unknown option.
TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    if (args.empty())
        return line;
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        line.Command = TCommand::Help;
        return line;
    }
    if (first == "--version") {
        line.Command = TCommand::Version;
        return line;
    }
    if (first == "--export-midi" || first == "--export-audio") {
        // OUT and SONG are taken as they stand, even with a leading dash.
        if (args.size() != 3)
            return Wrong(first + " needs OUT and SONG");
        line.Command = first == "--export-midi" ? TCommand::ExportMidi : TCommand::ExportAudio;
        line.Out = args[1];
        line.Song = args[2];
        return line;
    }
    // The address comparison asks whether this is the last argument, not merely one of equal text.
    // So "--new-instance a.mid -T" passes, while "a.mid -T --new-instance" and "a.mid b.mid -T"
    // are refused.
    for (const std::string& arg : args) {
        if (arg == "--new-instance")
            line.NewInstance = true;
        else if ((arg == "-T" || arg == "-C") && line.Mode.empty() && line.Songs.size() == 1 && &arg == &args.back())
            line.Mode = arg;
        else if (arg == "-T" || arg == "-C")
            return Wrong(arg + " takes one song, before it");
        else if (IsSwitch(arg))
            return Wrong("unknown option '" + arg + "'");
        else
            line.Songs.push_back(arg);
    }
    return line;
}

std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args) {
    // Options of QGuiApplication, the X11 platform and QApplication that
    // take a value, and those that stand alone.
    static const char* const valued[] = {"platform",
                                         "platformpluginpath",
                                         "platformtheme",
                                         "plugin",
                                         "qwindowgeometry",
                                         "qwindowicon",
                                         "qwindowtitle",
                                         "session",
                                         "display",
                                         "geometry",
                                         "title",
                                         "icon",
                                         "name",
                                         "style",
                                         "stylesheet"};
    static const char* const single[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const size_t dashes = arg.rfind("--", 0) == 0 ? 2 : arg.rfind('-', 0) == 0 ? 1 : 0;
        // Without a "=", find gives npos and the huge length is cut at the end of the string.
        // "--style=x" gives 9 - 2, the seven characters up to the "=", less the dashes.
        const std::string name = arg.substr(dashes, arg.find('=') - dashes);
        const bool hasValue = arg.find('=') != std::string::npos;
        bool qt = false;
        if (dashes > 0) {
            for (const char* v : valued)
                if (name == v) {
                    qt = true;
                    // An option at the very end only moves i past the end, which stops the loop.
                    // The names in the list must stay distinct, or one option would skip two
                    // arguments.
                    if (!hasValue)
                        ++i; // the value that follows
                }
            // With a value, as in "-sync=1", these are kept, and the parser then reports an
            // unknown option.
            for (const char* s : single)
                qt = qt || (name == s && !hasValue);
            // Dropped with or without "=", but the argument after it stays.
            qt = qt || name == "qmljsdebugger";
        }
        if (!qt)
            kept.push_back(arg);
    }
    return kept;
}
