// Where the player looks for its General MIDI SoundFont, and how a bank is
// named: the search runs over a temporary tree that the XDG variables point at.
#include "playback/SoundFonts.h"
#include "playback/FluidSynthOut.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The smallest file FluidSynth takes for a SoundFont: a RIFF sfbk chunk
// with its INFO list and the version (2 for .sf2, 3 for the compressed .sf3).
void WriteSoundFont(const fs::path& path, int major = 2) {
    fs::create_directories(path.parent_path());
    const std::string ifil = std::string("ifil\x04\0\0\0", 8) + char(major) + std::string("\0\x01\0", 3);
    const std::string info = "LIST" + std::string(1, char(4 + ifil.size())) + std::string(3, '\0') + "INFO" + ifil;
    const std::string body = "sfbk" + info;
    std::ofstream(path, std::ios::binary) << "RIFF" << char(body.size()) << std::string(3, '\0') << body;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class SoundFontSearch : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        char tmpl[] = "/tmp/velmora-sf-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("XDG_DATA_DIRS", ((root / "local").string() + ":relative/ignored:" + (root / "usr").string()).c_str(),
               1);
        setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        unsetenv("VELMORA_SOUNDFONT");
        SetChosenSoundFont("");
    }
    void TearDown() override {
        unsetenv("VELMORA_SOUNDFONT");
        SetChosenSoundFont("");
        fs::remove_all(root);
    }
    std::vector<std::string> Found() {
        std::vector<std::string> found;
        for (const std::string& path : InstalledSoundFonts())
            found.push_back(fs::path(path).lexically_relative(root).string());
        return found;
    }
};

TEST_F(SoundFontSearch, NothingInstalledFindsNothing) {
    EXPECT_EQ(DefaultSoundFont(), "");
    EXPECT_TRUE(InstalledSoundFonts().empty());
    EXPECT_EQ(SoundFontFor("/no/such/bank.sf2"), "");
}

TEST_F(SoundFontSearch, TheOrderOverTheDataFolders) {
    WriteSoundFont(root / "usr/sounds/sf2/FluidR3_GM.sf2");
    fs::create_symlink(root / "usr/sounds/sf2/FluidR3_GM.sf2", root / "usr/sounds/sf2/default-GM.sf2");
    WriteSoundFont(root / "usr/sounds/sf3/default-GM.sf3", 3);
    WriteSoundFont(root / "usr/sounds/sf2/Alpha.sf2");
    WriteSoundFont(root / "usr/sounds/sf2/TimGM6mb.sf2");
    WriteText(root / "usr/sounds/sf2/Broken.sf2", "not a SoundFont");
    WriteText(root / "usr/sounds/sf2/notes.txt", "readme");
    WriteSoundFont(root / "usr/soundfonts/Piano.SF3", 3);
    WriteSoundFont(root / "local/soundfonts/Zeta.sf2");
    WriteSoundFont(root / "home/soundfonts/Mine.sf2");
    const std::vector<std::string> expected = {// Debian's alternatives first, over every data folder,
                                               "usr/sounds/sf2/default-GM.sf2", "usr/sounds/sf3/default-GM.sf3",
                                               // then each folder in XDG_DATA_DIRS order, "GM" names first, each
                                               // group by name; files that are no SoundFont are left out,
                                               "local/soundfonts/Zeta.sf2", "usr/sounds/sf2/FluidR3_GM.sf2",
                                               "usr/sounds/sf2/TimGM6mb.sf2", "usr/sounds/sf2/Alpha.sf2",
                                               "usr/soundfonts/Piano.SF3",
                                               // and the user's own folder last.
                                               "home/soundfonts/Mine.sf2"};
    EXPECT_EQ(Found(), expected);
    EXPECT_EQ(DefaultSoundFont(), (root / "usr/sounds/sf2/default-GM.sf2").string());

    // The user's choice comes before the installed ones, the variable before
    // both; a choice or a variable naming no SoundFont is passed over.
    SetChosenSoundFont((root / "home/soundfonts/Mine.sf2").string());
    EXPECT_EQ(DefaultSoundFont(), (root / "home/soundfonts/Mine.sf2").string());
    setenv("VELMORA_SOUNDFONT", (root / "usr/sounds/sf2/Alpha.sf2").c_str(), 1);
    EXPECT_EQ(DefaultSoundFont(), (root / "usr/sounds/sf2/Alpha.sf2").string());
    setenv("VELMORA_SOUNDFONT", (root / "usr/sounds/sf2/Broken.sf2").c_str(), 1);
    SetChosenSoundFont((root / "usr/sounds/sf2").string()); // a folder
    EXPECT_EQ(DefaultSoundFont(), (root / "usr/sounds/sf2/default-GM.sf2").string());

    // A bank that is a SoundFont is taken as it is; any other path means the default.
    EXPECT_EQ(SoundFontFor((root / "usr/soundfonts/Piano.SF3").string()), (root / "usr/soundfonts/Piano.SF3").string());
    EXPECT_EQ(SoundFontFor((root / "usr/sounds/sf2/Broken.sf2").string()),
              (root / "usr/sounds/sf2/default-GM.sf2").string());
}

TEST_F(SoundFontSearch, WithoutXdgDataDirsTheSystemFoldersAreSearched) {
    unsetenv("XDG_DATA_DIRS");
    for (const std::string& path : InstalledSoundFonts()) {
        EXPECT_TRUE(path.rfind("/usr/local/share/", 0) == 0 || path.rfind("/usr/share/", 0) == 0 ||
                    path.rfind((root / "home").string(), 0) == 0)
            << path;
    }
    if (IsSoundFontFile("/usr/share/sounds/sf2/default-GM.sf2") &&
        !IsSoundFontFile("/usr/local/share/sounds/sf2/default-GM.sf2")) {
        EXPECT_EQ(DefaultSoundFont(), "/usr/share/sounds/sf2/default-GM.sf2");
    }
}

TEST_F(SoundFontSearch, ABankIsNamedByItsFile) {
    WriteSoundFont(root / "usr/sounds/sf2/FluidR3_GM.sf2");
    fs::create_symlink(root / "usr/sounds/sf2/FluidR3_GM.sf2", root / "usr/sounds/sf2/default-GM.sf2");
    const struct {
        std::string path;
        const char* caption;
    } cases[] = {
        {(root / "usr/sounds/sf2/default-GM.sf2").string(), "FluidR3 GM"}, // the link's target
        {"/banks/Timbres_of_Heaven.sf3", "Timbres of Heaven"},
        {"/banks/Piano.SF2", "Piano"},
        {"/banks/readme", "readme"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoundFontCaption(c.path), c.caption) << c.path;
}

TEST(SynthLibrary, VersionIsTheLibrarysOwn) {
    const std::string version = SynthLibraryVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0]))) << version;
    EXPECT_NE(version.find('.'), std::string::npos) << version;
}

} // namespace

namespace {

// A damaged SoundFont that was chosen or named by $VELMORA_SOUNDFONT once
// silenced every song: the next SoundFont of the search plays instead.
TEST_F(SoundFontSearch, ADamagedBankFallsBackToTheNextThatLoads) {
    const std::string installed = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!fs::exists(installed))
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    const fs::path damaged = root / "damaged.sf2"; // a SoundFont's head, nothing after it
    WriteSoundFont(damaged);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);

    // Nothing else installed: nothing loads, and the report names the file.
    TSoundFontLoad load = LoadSoundFont(synth, damaged.string(), "");
    EXPECT_EQ(load.Id, FLUID_FAILED);
    EXPECT_EQ(load.Report, "the SoundFont \"" + damaged.string() + "\" could not be loaded");

    fs::create_directories(root / "usr/sounds/sf2");
    fs::create_symlink(installed, root / "usr/sounds/sf2/FluidR3_GM.sf2");
    for (bool chosen : {false, true}) {
        if (chosen)
            SetChosenSoundFont(damaged.string());
        else
            setenv("VELMORA_SOUNDFONT", damaged.c_str(), 1);
        load = LoadSoundFont(synth, SoundFontFor(""), "");
        EXPECT_NE(load.Id, FLUID_FAILED) << chosen;
        EXPECT_EQ(load.File, installed) << chosen;
        EXPECT_EQ(load.Report, "the SoundFont \"" + damaged.string() + "\" could not be loaded; \"" + installed +
                                   "\" plays instead");
        if (load.Id != FLUID_FAILED)
            fluid_synth_sfunload(synth, load.Id, 1);
        unsetenv("VELMORA_SOUNDFONT");
    }
    // The one in use already is not loaded twice.
    load = LoadSoundFont(synth, damaged.string(), installed);
    EXPECT_EQ(load.Id, FLUID_FAILED);
    EXPECT_EQ(load.File, installed);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

} // namespace
