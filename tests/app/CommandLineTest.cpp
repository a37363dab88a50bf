// The program's command line, parsed; and the programs' answers to it.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, EachFormGivesItsCommand) {
    const struct {
        std::vector<std::string> args;
        TCommand command;
        std::string out, song, error;
    } cases[] = {
        {{}, TCommand::Window, "", "", ""},
        {{"song.mid"}, TCommand::Window, "", "", ""},
        {{"song.mid", "-T"}, TCommand::Window, "", "", ""},
        {{"song.mid", "-C"}, TCommand::Window, "", "", ""},
        {{"--help"}, TCommand::Help, "", "", ""},
        {{"-h"}, TCommand::Help, "", "", ""},
        {{"--version"}, TCommand::Version, "", "", ""},
        {{"--export-midi", "out.mid", "song.xml"}, TCommand::ExportMidi, "out.mid", "song.xml", ""},
        {{"--export-audio", "out.ogg", "song.mid"}, TCommand::ExportAudio, "out.ogg", "song.mid", ""},
        {{"--export-audio", "out.wav"}, TCommand::Wrong, "", "", "--export-audio needs OUT and SONG"},
        {{"--play"}, TCommand::Wrong, "", "", "unknown option '--play'"},
        {{"song.mid", "-X"}, TCommand::Wrong, "", "", "unknown option '-X'"},
        {{"a.mid", "b.mid"}, TCommand::Wrong, "", "", "more than one song given"},
        {{"a.mid", "-T", "x"}, TCommand::Wrong, "", "", "unexpected 'x'"},
    };
    for (const auto& c : cases) {
        const TCommandLine line = ParseCommandLine(c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(line.Command, c.command) << name;
        EXPECT_EQ(line.Out, c.out) << name;
        EXPECT_EQ(line.Song, c.song) << name;
        EXPECT_EQ(line.Error, c.error) << name;
    }
}

TEST(CommandLine, QtsOwnOptionsAreLeftToQt) {
    using Args = std::vector<std::string>;
    const struct {
        Args args, kept;
    } cases[] = {
        {{"-platform", "offscreen", "song.mid"}, {"song.mid"}},
        {{"song.mid", "-T", "--platform", "xcb"}, {"song.mid", "-T"}},
        {{"-style=Fusion", "-reverse", "song.mid", "-C"}, {"song.mid", "-C"}},
        {{"-style", "Fusion", "-stylesheet", "a.qss", "--help"}, {"--help"}},
        {{"-qwindowgeometry", "640x480", "-display", ":1", "-widgetcount"}, {}},
        {{"--export-audio", "out.flac", "song.mid"}, {"--export-audio", "out.flac", "song.mid"}},
        {{"--platforms", "-x"}, {"--platforms", "-x"}}, // not Qt's: our parser refuses them
        {{"song.mid", "-platform"}, {"song.mid"}},      // a value missing at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutQtOptions(c.args), c.kept) << (c.args.empty() ? "" : c.args[0]);
}

} // namespace
