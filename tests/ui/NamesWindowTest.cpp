// What the window names: a machine without a General MIDI SoundFont (the
// start-up report in the window and on standard error, and a SoundFont the
// user chooses, used and remembered in the program's settings; the search
// folders are pointed at an empty temporary folder), the About box, and a
// score's title.
#include "AppFixture.h"
#include "model/ChannelStrip.h"
#include "playback/SoundFonts.h"
#include "ui/AboutDialog.h"
#include "ui/QueueDock.h"
#include "ui/Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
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
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 2000));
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
        EXPECT_FALSE(HasAppSetting("SoundFont"));
        EXPECT_TRUE(box->isVisible());

        if (!std::filesystem::exists(SystemSoundFont))
            GTEST_SKIP() << "no system SoundFont to choose";
        const std::string chosen = LinkedSoundFont();
        EXPECT_TRUE(app.main->UseSoundFontFile(QString::fromStdString(chosen)));
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(AppSetting("SoundFont"), chosen);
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
    SetAppSetting("SoundFont", LinkedSoundFont());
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

TEST_F(NoSoundFontTest, TheSoundFontMenuTicksTheOneInUseListsSf3AndGivesAChosenFileUp) {
    if (!std::filesystem::exists(SystemSoundFont))
        GTEST_SKIP() << "no system SoundFont";
    // A system SoundFont, and a bank folder with an .sf2 and an .sf3.
    std::filesystem::create_directories(dir / "system" / "sounds" / "sf2");
    std::filesystem::create_symlink(SystemSoundFont, dir / "system" / "sounds" / "sf2" / "default-GM.sf2");
    const ScopedEnv system("XDG_DATA_DIRS", (dir / "system").c_str());
    TestApp app({});
    std::filesystem::create_directories(SoundFontDir);
    std::ofstream(SoundFontDir + "Piano.sf3") << "x";
    TFormMidiGui& w = *app.main;
    w.FillSoundBankMenu();
    EXPECT_EQ(w.MenuItemMidiSelect->title(), "&SoundFont");
    EXPECT_EQ(w.MenuItemMidiSelects[2]->text(), "Piano.sf3");
    EXPECT_TRUE(w.MenuItemMidiSelects[1]->isChecked());
    EXPECT_FALSE(w.MenuItemSystemSoundFont->isVisible()); // nothing chosen: nothing to go back to

    // A chosen file: the default bank, still ticked; the system's one offered back.
    ASSERT_TRUE(w.UseSoundFontFile(QString::fromStdString(LinkedSoundFont())));
    EXPECT_TRUE(w.MenuItemMidiSelects[1]->isChecked());
    EXPECT_TRUE(w.MenuItemSystemSoundFont->isVisible());
    EXPECT_EQ(w.MenuItemSystemSoundFont->text(), "Back to the &System SoundFont (FluidR3 GM)");
    w.MenuItemSystemSoundFont->trigger();
    EXPECT_EQ(ChosenSoundFont(), "");
    EXPECT_FALSE(HasAppSetting("SoundFont"));
    EXPECT_EQ(DefaultSoundFont(), (dir / "system" / "sounds" / "sf2" / "default-GM.sf2").string());
    EXPECT_FALSE(w.MenuItemSystemSoundFont->isVisible());
    // A bank of the folder chosen by a song's options is ticked after its load.
    w.MenuItemMidiSelectClick(2);
    w.FillSoundBankMenu();
    EXPECT_TRUE(w.MenuItemMidiSelects[2]->isChecked());
    EXPECT_FALSE(w.MenuItemMidiSelects[1]->isChecked());
}

using ScoreTitleTest = AppTest;
using InstrumentBoxTest = AppTest;

TEST_F(InstrumentBoxTest, ItNamesTheInstrumentInForceAndOffersEveryGeneralMidiInstrument) {
    TestApp app({});
    // Choir Aahs on channel 1, drums on channel 10, no program on channel 3.
    const std::string song =
        Song("choir.mid", Header(0, 1, 96) + Track(Ev(0, {0xC0, 52}) + Ev(0, {0x90, 60, 100}) + Ev(0, {0x92, 60, 100}) +
                                                   Ev(0, {0x99, 38, 100}) + Ev(96 * 2000, {0x80, 60, 0}) +
                                                   Ev(0, {0x82, 60, 0}) + Ev(0, {0x89, 38, 0})));
    app.Load(song);
    TFormMidiGui& w = *app.main;
    QComboBox* box = w.ComboBoxes[1];
    EXPECT_EQ(box->itemText(0), "Original (Choir Aahs)");
    EXPECT_EQ(w.ComboBoxes[3]->itemText(0), "Original (Acoustic Grand Piano)");
    EXPECT_EQ(w.ComboBoxes[10]->itemText(0), "Original (Standard Kit)");
    // The fixed five keep their places; then the families, headings that
    // cannot be chosen, each over its eight instruments.
    const QStringList fixed = {"Piano", "Do Do", "Oboe", "Violin", "Rhythm"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(box->itemText(i + 1), fixed[i]);
        EXPECT_EQ(box->itemData(i + 1).toInt(), i + 1);
    }
    const int strings = box->findText("Strings");
    ASSERT_GT(strings, 5);
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(box->model())->item(strings)->isEnabled());
    EXPECT_EQ(box->itemText(strings + 1).trimmed(), "Violin");
    EXPECT_EQ(box->itemData(strings + 1).toInt(), 6 + 40);
    EXPECT_EQ(box->itemText(box->count() - 1).trimmed(), "Gunshot");
    EXPECT_EQ(box->itemText(box->findData(6 + 88)), "    Pad 1 (new age)"); // indented as every name
    int instruments = 0;
    for (int i = 0; i < box->count(); ++i)
        instruments += box->itemData(i).isValid() && box->itemData(i).toInt() >= 6;
    EXPECT_EQ(instruments, 128);

    // Chosen: the channel plays it at once; it is saved and comes back.
    box->setCurrentIndex(strings + 1);
    EXPECT_EQ(MidiDataComboBoxValue[1].load(), 40);
    EXPECT_FALSE(MidiDataRhythm[1].load());
    EXPECT_EQ(box->toolTip(), "");
    box->setCurrentIndex(box->findData(5)); // Rhythm still means what it did
    EXPECT_EQ(MidiDataComboBoxValue[1].load(), 115);
    EXPECT_TRUE(MidiDataRhythm[1].load());
    box->setCurrentIndex(box->findData(6 + 19)); // Church Organ
    w.SaveOptions();
    app.Load(LongSong());
    app.Load(song);
    EXPECT_EQ(ChannelStrips[1].Entry, 6 + 19);
    EXPECT_EQ(w.ComboBoxes[1]->currentText().trimmed(), "Church Organ");
    EXPECT_EQ(MidiDataComboBoxValue[1].load(), 19);
    // The song's program changes as it plays: "Original" follows.
    MidiDataInstrumentOrg[3] = 73;
    MidiProgramSet[3] = true;
    app.Tick();
    EXPECT_EQ(w.ComboBoxes[3]->itemText(0), "Original (Flute)");
}

TEST_F(InstrumentBoxTest, EachLetterOpensOneThingAndQueueEntriesSayWhyInPlainWords) {
    TestApp app({});
    TFormMidiGui& w = *app.main;
    // Alt and a letter: the menu bar's menus and the window's labelled
    // fields share the letters; within each menu, one entry a letter.
    const auto letter = [](const QString& text) {
        const int at = text.indexOf(QRegularExpression("&[^&]"));
        return at < 0 ? QChar() : text[at + 1].toLower();
    };
    QStringList seen;
    const auto once = [&](const QString& where, const QString& text) {
        const QChar c = letter(text);
        if (c.isNull())
            return;
        EXPECT_FALSE(seen.contains(where + c)) << where.toStdString() << ": " << text.toStdString();
        seen << where + c;
    };
    for (QAction* menu : w.menuBar()->actions())
        once("bar", menu->text());
    for (QLabel* label : w.findChildren<QLabel*>())
        if (label->buddy())
            once("bar", label->text());
    for (QMenu* menu : w.findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                once(QString::number(quintptr(menu)), a->text());
    EXPECT_GE(seen.size(), 20);

    // A song the queue cannot play: its entry and tip give the plain line.
    w.OpenSongs({QString::fromStdString(Song("bad.mid", Bytes{'n', 'o', ' ', 'M', 'I', 'D', 'I'}))}, TOpenSongs::Now);
    app.Tick();
    ASSERT_EQ(w.Session.Queue().Size(), 1);
    const QListWidgetItem* row = w.QueueDock->List->item(0);
    EXPECT_EQ(row->text(), "bad.mid — bad.mid is not a MIDI file or a MusicXML score");
    EXPECT_FALSE(row->toolTip().contains("Assert")) << row->toolTip().toStdString();
}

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
    EXPECT_EQ(::Song().SongTitle, "An die Musik");
    EXPECT_EQ(::Song().SongComposer, "Franz Schubert");

    // A MIDI song after it leaves nothing of the score's names behind.
    app.Load(LongSong());
    EXPECT_EQ(::Song().SongTitle, "");
    EXPECT_EQ(::Song().SongComposer, "");
    EXPECT_EQ(app.main->windowTitle(), "long.mid — Velmora");
}

} // namespace
