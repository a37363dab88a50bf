#include "CommandLine.h"

const char* const VelmoraUsage = "usage: velmora [SONG [-T | -C]]\n"
                                 "       velmora --export-midi OUT.mid SONG\n"
                                 "       velmora --export-audio OUT.wav|OUT.flac|OUT.ogg SONG\n"
                                 "Plays Standard MIDI Files (.mid, .midi, .kar) and MusicXML scores (.xml,\n"
                                 ".musicxml, .mxl, .mscz).\n"
                                 "  -T              test mode: plays SONG into SONG.testdata, then exits\n"
                                 "  -C              plays SONG at once and exits after its end\n"
                                 "  --export-midi   writes SONG's MIDI image (a score's converted one) to OUT\n"
                                 "  --export-audio  renders SONG with its settings to OUT, no window\n"
                                 "  --help          prints this and exits\n"
                                 "  --version       prints the version and exits\n";

namespace {

bool IsSwitch(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

TCommandLine Wrong(const std::string& error) {
    TCommandLine line;
    line.Command = TCommand::Wrong;
    line.Error = error;
    return line;
}

} // namespace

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
        if (args.size() != 3)
            return Wrong(first + " needs OUT and SONG");
        line.Command = first == "--export-midi" ? TCommand::ExportMidi : TCommand::ExportAudio;
        line.Out = args[1];
        line.Song = args[2];
        return line;
    }
    if (IsSwitch(first))
        return Wrong("unknown option '" + first + "'");
    if (args.size() >= 2 && args[1] != "-T" && args[1] != "-C")
        return Wrong(IsSwitch(args[1]) ? "unknown option '" + args[1] + "'" : "more than one song given");
    if (args.size() > 2)
        return Wrong("unexpected '" + args[2] + "'");
    return line;
}
