// What the window names: a machine without a General MIDI SoundFont (the
// start-up report in the window and on standard error, and a SoundFont the
// user chooses, used and remembered in the program's settings; the search
// folders are pointed at an empty temporary folder), the About box, and a
// score's title.
#include "AppFixture.h"
#include "playback/SoundFonts.h"
#include "ui/AboutDialog.h"
#include "ui/Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <fstream>

namespace {

const char* const SystemSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

class NoSoundFontTest : public AppTest {
protected:
    std::optional<ScopedEnv> dataDirs, dataHome, configHome, soundFont;
    void SetUp() override {
        AppTest::SetUp();
        std::filesystem::create_directories(dir / "empty");
        dataDirs.emplace("XDG_DATA_DIRS", (dir / "empty").c_str());
        dataHome.emplace("XDG_DATA_HOME", (dir / "empty").c_str());
        configHome.emplace("XDG_CONFIG_HOME", (dir / "config").c_str());
        soundFont.emplace("VELMORA_SOUNDFONT", nullptr);
        SetChosenSoundFont("");
    }
    void TearDown() override {
        dataDirs.reset(), dataHome.reset(), configHome.reset(), soundFont.reset();
        SetChosenSoundFont("");
        AppTest::TearDown();
    }
    // A link to the system's SoundFont under a name of its own.
    std::string LinkedSoundFont() {
        const std::filesystem::path link = dir / "chosen" / "My_Bank.sf2";
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(SystemSoundFont, link);
        return link.string();
    }
    // velmora SONG -T with the test's folders; its standard error.
    std::string RunUnattended() {
        const std::string song =
            Song("one.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(24, {0x80, 60, 0})));
        QProcess program;
        StartUnattended(program, dir, song, "-T");
        EXPECT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0);
        return program.readAllStandardError().toStdString();
    }
};

TEST_F(NoSoundFontTest, TheWindowSaysSoAndAChosenFileIsUsedAndRemembered) {
    {
        TestApp app({});
        QApplication::processEvents();
        QMessageBox* box = app.main->NoSoundFontBox;
        ASSERT_NE(box, nullptr);
        // It waits for the main window (shown before it, it would open
        // behind it), then opens above it, centred on it.
        EXPECT_FALSE(box->isVisible());
        app.main->move(80, 200);
        app.main->show();
        QApplication::processEvents();
        EXPECT_TRUE(box->isVisible());
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), app.main->windowHandle());
        EXPECT_LE((box->frameGeometry().center() - app.main->frameGeometry().center()).manhattanLength(), 4);
        EXPECT_TRUE(box->text().contains("No General MIDI SoundFont was found")) << box->text().toStdString();
        EXPECT_TRUE(box->text().contains("fluid-soundfont-gm"));
        bool hasChoose = false;
        for (QAbstractButton* b : box->buttons())
            hasChoose = hasChoose || b->text() == "Choose SoundFont…";
        EXPECT_TRUE(hasChoose);
        EXPECT_EQ(app.main->MenuItemMidiSelects[1]->text(), "No SoundFont (default)");

        // A file that is no SoundFont changes nothing.
        std::ofstream(dir / "notes.sf2") << "text";
        EXPECT_FALSE(app.main->UseSoundFontFile(QString::fromStdString((dir / "notes.sf2").string())));
        EXPECT_FALSE(OpenAppSettings()->contains("SoundFont"));
        EXPECT_TRUE(box->isVisible());

        if (!std::filesystem::exists(SystemSoundFont))
            GTEST_SKIP() << "no system SoundFont to choose";
        const std::string chosen = LinkedSoundFont();
        EXPECT_TRUE(app.main->UseSoundFontFile(QString::fromStdString(chosen)));
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(OpenAppSettings()->value("SoundFont").toString().toStdString(), chosen);
        EXPECT_EQ(DefaultSoundFont(), chosen);
        // The default bank is named by the file the link names.
        EXPECT_EQ(app.main->MenuItemMidiSelects[1]->text(), "FluidR3 GM (default)");
    }
    // The next start takes the choice from the settings and reports nothing.
    SetChosenSoundFont("");
    TestApp again({});
    QApplication::processEvents();
    EXPECT_EQ(ChosenSoundFont(), (dir / "chosen" / "My_Bank.sf2").string());
    EXPECT_EQ(again.main->NoSoundFontBox, nullptr);
}

TEST_F(NoSoundFontTest, StandardErrorSaysSoOnceAndNotWithAChosenFile) {
    const std::string report = RunUnattended();
    const std::string line = "velmora: No General MIDI SoundFont was found";
    ASSERT_NE(report.find(line), std::string::npos) << report;
    EXPECT_EQ(report.find(line, report.find(line) + 1), std::string::npos) << "said twice:\n" << report;
    EXPECT_NE(report.find("fluid-soundfont-gm"), std::string::npos);

    if (!std::filesystem::exists(SystemSoundFont))
        GTEST_SKIP() << "no system SoundFont to choose";
    OpenAppSettings()->setValue("SoundFont", QString::fromStdString(LinkedSoundFont()));
    const std::string quiet = RunUnattended();
    EXPECT_EQ(quiet.find("SoundFont"), std::string::npos) << quiet;
}

TEST_F(NoSoundFontTest, AboutShowsVersionLibraryAndBank) {
    TestApp app({});
    app.main->MenuItemVelmoraAboutClick();
    auto* about = app.main->findChild<TAboutDialog*>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "Info Message");
    const QString text = about->Text->text();
    EXPECT_TRUE(text.contains("Velmora " VELMORA_VERSION)) << text.toStdString();
    EXPECT_TRUE(text.contains("FluidSynth " + QString::fromStdString(SynthLibraryVersion())));
    EXPECT_TRUE(text.contains("SoundFont: none found"));
    EXPECT_FALSE(text.contains("1.81"));
    about->accept();
}

using ScoreTitleTest = AppTest;

TEST_F(ScoreTitleTest, AScoreWindowIsTitledByItsTitleNotItsComposer) {
    // As a notation program writes a song: the composer's credit first.
    const std::string score = (dir / "an-die-musik.musicxml").string();
    std::ofstream(score)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n"
           "<identification><creator type=\"composer\">Franz Schubert</creator></identification>\n"
           "<credit page=\"1\"><credit-type>composer</credit-type><credit-words>Franz "
           "Schubert</credit-words></credit>\n"
           "<credit page=\"1\"><credit-type>title</credit-type><credit-words>An die Musik</credit-words></credit>\n"
           "<part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list>\n"
           "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>"
           "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure></part>\n"
           "</score-partwise>\n";
    TestApp app({});
    app.Load(score);
    EXPECT_EQ(app.main->windowTitle(), "An die Musik — Velmora");
    EXPECT_EQ(SongTitle, "An die Musik");
    EXPECT_EQ(SongComposer, "Franz Schubert");

    // A MIDI song after it leaves nothing of the score's names behind.
    app.Load(LongSong());
    EXPECT_EQ(SongTitle, "");
    EXPECT_EQ(SongComposer, "");
    EXPECT_EQ(app.main->windowTitle(), "long.mid — Velmora");
}

} // namespace
