// The program's command line, parsed; and the programs' answers to it.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Each row is one command line with everything the parser must return for it. The rows fix the
// rule for -T and -C: exactly one song, and the option right after it as the last argument. So
// "a.mid -T" opens a window, while "a.mid -T -C" is refused, with the first of the two named in
// the error.
TEST(CommandLine, EachFormGivesItsCommand) {
    using Songs = std::vector<std::string>;
    const struct {
        std::vector<std::string> args;
        TCommand command;
        // Only the export rows fill these two; songs meant for a window go into the songs list,
        // even a single one. A refused line leaves both empty: "--export-audio out.wav" does not
        // report out.wav.
        std::string out, song;
        Songs songs;
        std::string mode;
        bool newInstance;
        // Compared as a whole, so a reworded message in the parser needs the same change here.
        std::string error;
    } cases[] = {
        {{}, TCommand::Window, "", "", {}, "", false, ""},
        {{"song.mid"}, TCommand::Window, "", "", {"song.mid"}, "", false, ""},
        {{"song.mid", "-T"}, TCommand::Window, "", "", {"song.mid"}, "-T", false, ""},
        {{"song.mid", "-C"}, TCommand::Window, "", "", {"song.mid"}, "-C", false, ""},
        {{"a.mid", "b.xml", "c.kar"}, TCommand::Window, "", "", {"a.mid", "b.xml", "c.kar"}, "", false, ""},
        {{"--new-instance"}, TCommand::Window, "", "", {}, "", true, ""},
        {{"--new-instance", "a.mid", "b.mid"}, TCommand::Window, "", "", {"a.mid", "b.mid"}, "", true, ""},
        {{"a.mid", "--new-instance"}, TCommand::Window, "", "", {"a.mid"}, "", true, ""},
        {{"-"}, TCommand::Window, "", "", {"-"}, "", false, ""},
        {{"--help"}, TCommand::Help, "", "", {}, "", false, ""},
        {{"-h"}, TCommand::Help, "", "", {}, "", false, ""},
        {{"--version"}, TCommand::Version, "", "", {}, "", false, ""},
        {{"--export-midi", "out.mid", "song.xml"}, TCommand::ExportMidi, "out.mid", "song.xml", {}, "", false, ""},
        {{"--export-audio", "out.ogg", "song.mid"}, TCommand::ExportAudio, "out.ogg", "song.mid", {}, "", false, ""},
        {{"--export-audio", "out.wav"}, TCommand::Wrong, "", "", {}, "", false, "--export-audio needs OUT and SONG"},
        {{"--play"}, TCommand::Wrong, "", "", {}, "", false, "unknown option '--play'"},
        {{"song.mid", "-X"}, TCommand::Wrong, "", "", {}, "", false, "unknown option '-X'"},
        {{"-T"}, TCommand::Wrong, "", "", {}, "", false, "-T takes one song, before it"},
        {{"a.mid", "b.mid", "-T"}, TCommand::Wrong, "", "", {}, "", false, "-T takes one song, before it"},
        {{"a.mid", "-C", "b.mid"}, TCommand::Wrong, "", "", {}, "", false, "-C takes one song, before it"},
        {{"a.mid", "-T", "-C"}, TCommand::Wrong, "", "", {}, "", false, "-T takes one song, before it"},
    };
    for (const auto& c : cases) {
        const TCommandLine line = ParseCommandLine(c.args);
        // The arguments joined by spaces label a failure, since the rows carry no names of their
        // own.
        std::string name;
        for (const std::string& a : c.args)
            name += a + " ";
        // EXPECT rather than ASSERT: one wrong field still lets the other fields and the later
        // rows be checked.
        EXPECT_EQ(line.Command, c.command) << name;
        EXPECT_EQ(line.Out, c.out) << name;
        EXPECT_EQ(line.Song, c.song) << name;
        EXPECT_EQ(line.Songs, c.songs) << name;
        EXPECT_EQ(line.Mode, c.mode) << name;
        EXPECT_EQ(line.NewInstance, c.newInstance) << name;
        EXPECT_EQ(line.Error, c.error) << name;
    }
}

// The filter runs on the raw arguments and keeps the rest in order. An option with a separate
// value takes two arguments away, one written with "=" or without a value takes one:
// "-style=Fusion -reverse song.mid -C" leaves "song.mid -C".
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
    // The label is the first argument only; the check for an empty list keeps args[0] valid should
    // a row without arguments be added.
    for (const auto& c : cases)
        EXPECT_EQ(WithoutQtOptions(c.args), c.kept) << (c.args.empty() ? "" : c.args[0]);
}

} // namespace
