#include "AppFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>

#include <chrono>
#include <fstream>
#include <thread>

using OptionsTest = AppTest;

namespace {

// The song is given by file name with its extension, so "roundtrip.mid" leads to
// "roundtrip.mid.options". XDG_DATA_HOME must be set, because a path cannot be built from a null
// pointer.
std::filesystem::path OptionsPath(const std::string& song) {
    return std::filesystem::path(getenv("XDG_DATA_HOME")) / "org.velmora.Velmora" / (song + ".options");
}

// A file that cannot be opened gives an empty vector. A newline after the last line adds no
// further entry, so 75 written lines come back as 75.
std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(OptionsTest, SettingsComeBackWhenTheSongIsOpenedAgain) {
    const std::string song = LongSong("roundtrip.mid");
    TestApp app({QString::fromStdString(song)});
    app.Tick();
    app.main->BitBtnStopClick(); // the song of the command line plays at once: the test starts it stopped
    TFormMidiGui& w = *app.main;
    app.mixer->TimerTimer(); // the song's levels reach the faders
    w.CheckBoxes[3]->setChecked(false);
    w.ComboBoxes[1]->setCurrentIndex(3);
    w.PanSliders[1]->setValue(10);
    w.SpinTempoProcent->setValue(150);
    w.ApplyFields();
    w.SpinTranspose->setValue(-2);
    w.ApplyFields();
    w.MenuItemAutoPlay->setChecked(true);
    app.mixer->TrackBars[3]->setValue(100);
    app.mixer->TrackBarMain->setValue(50);
    app.mixer->TimerTimer();
    app.Tick();
    w.SaveOptions();

    const std::vector<std::string> lines = Lines(OptionsPath("roundtrip.mid"));
    ASSERT_EQ(lines.size(), 75u);
    EXPECT_EQ(lines[0], "746533");
    EXPECT_EQ(lines[74], "746533");
    EXPECT_EQ(lines[1], "1");   // channel 1 sounds
    EXPECT_EQ(lines[3], "0");   // channel 3 muted
    EXPECT_EQ(lines[17], "3");  // channel 1: Oboe
    EXPECT_EQ(lines[33], "10"); // channel 1 pan
    EXPECT_EQ(lines[49], "50"); // main level
    EXPECT_EQ(lines[52], "100");
    EXPECT_EQ(lines[66], "1"); // auto play
    EXPECT_EQ(lines[68], "150");
    EXPECT_EQ(lines[69], "-2");

    // Another song resets everything; the first one brings it all back.
    app.Load(LongSong("other.mid"));
    EXPECT_EQ(w.SpinTempoProcent->value(), 100);
    EXPECT_TRUE(w.CheckBoxes[3]->isChecked());
    app.Load(song);
    EXPECT_FALSE(w.CheckBoxes[3]->isChecked());
    EXPECT_TRUE(w.CheckBoxes[1]->isChecked());
    EXPECT_EQ(w.ComboBoxes[1]->currentIndex(), 3);
    EXPECT_EQ(w.PanSliders[1]->value(), 10);
    EXPECT_EQ(w.SpinTempoProcent->value(), 150);
    EXPECT_EQ(w.SpinTranspose->value(), -2);
    EXPECT_EQ(MidiTranspose.load(), -2);
    EXPECT_TRUE(w.MenuItemAutoPlay->isChecked());
    EXPECT_EQ(MidiDataMixer[0].load(), 50);
    EXPECT_EQ(MidiDataMixer[3].load(), 100);
    // The pan reaches the player: asked for, or already sent (the song plays
    // by its Auto Play).
    const auto panAsked = [&] { return MidiDataPanoramaChanged[1].load() || Has(sink, Msg(0xB0, 10, 10)); };
    for (int i = 0; i < 100 && !panAsked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(panAsked());
    // The levels reach the faders at the mixer's next tick.
    app.mixer->TimerTimer();
    EXPECT_EQ(app.mixer->TrackBars[3]->value(), 100);
    EXPECT_EQ(app.mixer->TrackBarMain->value(), 50);
}

TEST_F(OptionsTest, MalformedFilesAreIgnoredWhole) {
    auto valid = [] {
        std::vector<std::string> l(75, "0");
        l[0] = l[74] = "746533";
        l[68] = "150"; // tempo, so that a file taken shows
        return l;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
    } cases[] = {
        {"74 lines",
         [&] {
             auto l = valid();
             // This drops the end marker together with the line count.
             l.pop_back();
             return l;
         }()},
        {"no marker at the end",
         [&] {
             auto l = valid();
             l[74] = "1";
             return l;
         }()},
        {"no marker at the start",
         [&] {
             auto l = valid();
             l[0] = "746534";
             return l;
         }()},
        {"a line that is no number",
         [&] {
             auto l = valid();
             // The bad line stands behind channel 1's switch and before the tempo. A reader that
             // applied lines as it went would already have muted channel 1 here.
             l[30] = "ten";
             return l;
         }()},
        {"empty", {}},
    };
    const std::string song = LongSong("malformed.mid");
    TestApp app({});
    app.Tick();
    for (const Case& c : cases) {
        std::ofstream out(OptionsPath("malformed.mid"));
        for (const std::string& line : c.lines)
            out << line << "\n";
        // Closed before Load, so that no line is still in the stream's buffer when the file is
        // read.
        out.close();
        app.Load(song);
        EXPECT_EQ(app.main->SpinTempoProcent->value(), 100) << c.what;
        EXPECT_TRUE(app.main->CheckBoxes[1]->isChecked()) << c.what;
        // A malformed options file does not count as an error of the song.
        EXPECT_EQ(Errors, 0) << c.what;
    }
    // The same file, valid, is taken.
    std::ofstream out(OptionsPath("malformed.mid"));
    // The counter-check: if options were never read at all, the loop above would pass too.
    for (const std::string& line : valid())
        out << line << "\n";
    out.close();
    app.Load(song);
    EXPECT_EQ(app.main->SpinTempoProcent->value(), 150);
}

TEST_F(OptionsTest, SoundBankMenu) {
    const std::filesystem::path banks = std::filesystem::path(getenv("XDG_DATA_HOME")) / "sounds" / "sf2" / "Velmora";
    TestApp app({});
    TFormMidiGui& w = *app.main;
    auto fill = [&](int count) {
        std::filesystem::remove_all(banks);
        std::filesystem::create_directories(banks);
        for (int i = 0; i < count; ++i)
            std::ofstream(banks / ("bank" + std::to_string(i) + ".sf2")) << "x";
        std::ofstream(banks / "readme.txt") << "not a bank";
        w.FillSoundBankMenu();
    };
    fill(0);
    // Without bank files the menu still offers the default bank, ticked.
    EXPECT_TRUE(w.MenuItemMidiSelect->menuAction()->isVisible());
    EXPECT_EQ(MidiSelectMax, 0);
    EXPECT_TRUE(w.MenuItemMidiSelects[1]->isVisible());
    EXPECT_TRUE(w.MenuItemMidiSelects[1]->isChecked());
    EXPECT_FALSE(w.MenuItemMidiSelects[2]->isVisible());
    fill(1);
    EXPECT_TRUE(w.MenuItemMidiSelect->menuAction()->isVisible());
    EXPECT_EQ(MidiSelectMax, 2);
    // The default bank by its file's name (NamesWindowTest covers the name).
    EXPECT_TRUE(w.MenuItemMidiSelects[1]->text().endsWith(" (default)"));
    EXPECT_EQ(w.MenuItemMidiSelects[2]->text(), "bank0.sf2");
    EXPECT_FALSE(w.MenuItemMidiSelects[3]->isVisible());
    fill(20);
    EXPECT_EQ(MidiSelectMax, 16);
    for (int n = 1; n <= 16; ++n)
        EXPECT_TRUE(w.MenuItemMidiSelects[n]->isVisible()) << n;

    // Choosing a bank resets the synthesizer with it; it is stored per song.
    const std::string song = LongSong("banked.mid");
    app.Load(song);
    sink.Clear();
    w.MenuItemMidiSelectClick(3);
    EXPECT_EQ(MidiSelect, 2);
    EXPECT_TRUE(w.MenuItemMidiSelects[3]->isChecked());
    EXPECT_FALSE(w.MenuItemMidiSelects[1]->isChecked());
    EXPECT_TRUE(Has(sink, TCaptured{true, SoundFontDir + w.MenuItemMidiSelects[3]->text().toStdString()}));
    w.SaveOptions();
    EXPECT_EQ(Lines(OptionsPath("banked.mid"))[67], "2");
    w.MenuItemMidiSelectClick(1);
    EXPECT_TRUE(Has(sink, TCaptured{true, ""}));
    app.Load(song); // line 68 brings bank 2 back
    EXPECT_EQ(MidiSelect, 2);
    EXPECT_TRUE(w.MenuItemMidiSelects[3]->isChecked());
}

TEST_F(OptionsTest, ASaveThatFailsIsReported) {
    const std::string song = LongSong("unsaved.mid");
    TestApp app({QString::fromStdString(song)});
    app.Tick();
    ASSERT_TRUE(app.main->isVisible());
    // A folder stands where the options file belongs.
    std::filesystem::create_directories(OptionsPath("unsaved.mid"));
    app.main->SaveOptions();
    // A box on the window says it, without blocking the window.
    const QMessageBox* box = app.main->findChild<QMessageBox*>();
    // An ASSERT, since the box is dereferenced next.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "The settings of \"unsaved.mid\" could not be saved: \"" +
                                             OptionsPath("unsaved.mid").string() +
                                             "\" is a folder, not a file that can be replaced");
    std::filesystem::remove(OptionsPath("unsaved.mid"));
}

TEST_F(OptionsTest, TheWindowShowsTheSongsStandardAndTheUsersChoiceStays) {
    // A GS song with a drum part on channel 11 and a bank on channel 1.
    const Bytes gsReset = Bytes{0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes drums11 = Bytes{0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x01, 0x10, 0xF7};
    const std::string song =
        Song("gs.mid", Header(0, 1, 96) + Track(gsReset + drums11 + Ev(0, {0xB0, 0, 8}) + Ev(0, {0x90, 60, 100}) +
                                                Ev(0, {0x9A, 36, 100}) + Ev(96, {0x80, 60, 0})));
    TestApp app({QString::fromStdString(song)});
    app.Tick();
    TFormMidiGui& w = *app.main;
    EXPECT_EQ(w.StatusPanels[2]->text(), "GS");
    EXPECT_FALSE(w.StatusPanels[2]->isHidden());
    EXPECT_TRUE(w.CheckBoxes[1]->text().endsWith(" [bank 8:0]")) << w.CheckBoxes[1]->text().toStdString();
    EXPECT_TRUE(w.CheckBoxes[11]->text().endsWith(" [drums]")) << w.CheckBoxes[11]->text().toStdString();
    EXPECT_TRUE(w.MenuItemStandards[0]->isChecked());

    // XG chosen under Options: the panel says so at once, and the song
    // keeps it when it is opened again.
    w.MenuItemStandards[4]->trigger();
    EXPECT_EQ(w.StatusPanels[2]->text(), "XG");
    EXPECT_FALSE(w.CheckBoxes[11]->text().endsWith(" [drums]"));
    w.SaveOptions();
    EXPECT_EQ(Lines(OptionsPath("gs.mid"))[72], "4");
    app.Load(LongSong("other.mid"));
    EXPECT_EQ(w.StatusPanels[2]->text(), "GM");
    EXPECT_TRUE(w.MenuItemStandards[0]->isChecked());
    app.Load(song);
    EXPECT_EQ(w.StatusPanels[2]->text(), "XG");
    EXPECT_TRUE(w.MenuItemStandards[4]->isChecked());
}
