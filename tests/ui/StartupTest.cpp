/*
 * Checks how the program starts and ends: with no song, with a missing, damaged or good one, by a
 * close request, by Esc, and in unattended runs. The window tests build a TestApp in the test
 * process and move it by hand: Tick steps the main window, where the loading happens, and
 * MessageTick steps the message window, so a check holds after a known number of steps. They read
 * the player's state from globals such as GetSystemState() and Errors. The unattended tests start
 * the program as a process of its own and judge it by exit code, standard error and the .testdata
 * log.
 */
#include "AppFixture.h"
#include "ui/QtSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>

#include <fstream>
#include <sstream>

using StartupTest = AppTest;

namespace {

// A one-part score of one measure in the given divisions, written to path.
std::string OneMeasureScore(const std::filesystem::path& path, int divisions, const std::string& content) {
    // The stream is a temporary that closes at the end of this statement, so the score is complete
    // on disk before the path is returned. The content goes in as raw XML after the attributes.
    // Durations count in divisions of a quarter note: with divisions 2, a duration of 1 is an
    // eighth.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n"
                           "<part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part></part-list>\n"
                           "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>"
                        << divisions << "</divisions></attributes>\n"
                        << content << "\n</measure></part>\n</score-partwise>\n";
    return path.string();
}

} // namespace

TEST_F(StartupTest, WithoutArgumentTheWindowIsEmpty) {
    TestApp app({});
    EXPECT_EQ(GetSystemState(), MidiNoFile);
    EXPECT_TRUE(app.message->isHidden());
    app.Tick();
    // No file: laid out empty, then up in the same tick.
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(MidiNumberOfChannels, 4);
    EXPECT_FALSE(app.main->MenuItemMidiMixer->isEnabled());
    EXPECT_FALSE(app.main->BitBtnPlay->isEnabled());
    // The exit code is -1 as long as nothing has ended the program; a normal end turns it to 0.
    EXPECT_EQ(app.exitCode, -1);
}

TEST_F(StartupTest, WithAMissingPathNothingLoads) {
    const QString missing = QString::fromStdString((dir / "nope.mid").string());
    TestApp app({missing});
    EXPECT_EQ(GetSystemState(), MidiNoFile);
    EXPECT_TRUE(app.message->isHidden());
    // The constructor leaves the message window hidden without a report; its own tick brings the
    // text, so the label can be read only after this step.
    app.MessageTick();
    EXPECT_EQ(app.message->LabelMessage->text(), "No File " + missing);
    app.Tick();
    // The leading :: picks the global Song() with the loaded events, not the Song(name, bytes)
    // that writes a test file. A LongSong leaves 5 here, so 0 shows that nothing was read.
    EXPECT_EQ(::Song().MidiEventIndexIn.load(), 0);
    EXPECT_FALSE(app.main->isHidden()); // the user can open another song
}

TEST_F(StartupTest, WithADamagedSongTheWindowStillComes) {
    // A MIDI file begins with MThd; the wrong fourth letter makes the header check fail at once.
    TestApp app({QString::fromStdString(Song("damaged.mid", Bytes{'M', 'T', 'h', 'X'}))});
    app.Tick();
    EXPECT_EQ(app.message->LabelMessage->text(), "damaged.mid is not a MIDI file or a MusicXML score");
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the parenthesis is left open.
    EXPECT_EQ(app.message->Details->toPlainText().toStdString().rfind("Assert Failed: Header not found (", 0), 0u);
    EXPECT_FALSE(app.main->isHidden());
}

TEST_F(StartupTest, WithASongItLoadsAndTheMessageWindowGoes) {
    const std::string song = LongSong("tune.mid");
    TestApp app({QString::fromStdString(song)});
    // Building the app only announces the song; it is read in the first Tick, which takes the
    // state from MidiStarting to MidiPlaying.
    EXPECT_EQ(GetSystemState(), MidiStarting);
    EXPECT_FALSE(app.message->isHidden());
    EXPECT_EQ(app.message->LabelMessage->text(), "Loading: tune.mid");
    app.Tick(); // the song named on the first start plays
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_EQ(app.main->StatusPanels[0]->text(), "Playing");
    EXPECT_EQ(::Song().MidiEventIndexIn.load(), 5);
    EXPECT_TRUE(app.main->BitBtnPlay->isEnabled());
    EXPECT_TRUE(app.main->MenuItemMidiMixer->isEnabled());
    EXPECT_EQ(app.main->StatusPanels[3]->text(), "tune.mid");
    // Hidden one second after the trigger at the earliest.
    app.MessageTick(9);
    // Nine ticks are one too few: the tenth, below, hides the window.
    EXPECT_FALSE(app.message->isHidden());
    app.MessageTick();
    EXPECT_TRUE(app.message->isHidden());
}

// The first name mixes bytes that are not valid UTF-8 with some that are, the second is valid
// throughout; both must come through the conversion to QString and back unchanged.
TEST_F(StartupTest, AFileNameThatIsNotUtf8LoadsAsTheSystemGivesIt) {
    // "caf\xE9.mid" in Latin-1 once came up as "caf\uFFFD.mid", which does not exist.
    for (const std::string& bytes :
         {std::string("caf\xE9 \xC3(\xF0\x9F\x8E\xB5\xED\xA0\x80.mid"), std::string("caf\xC3\xA9.mid")})
        EXPECT_EQ(S(Q(bytes)), bytes);
    // This creates a real file with a lone E9 byte in its name, so the file system must accept
    // names that are not UTF-8. The load at the end finds it only if no step replaced that byte.
    const std::string song = LongSong("caf\xE9.mid");
    // A drop's URL, and a path handed over the session bus, keep the bytes.
    EXPECT_EQ(S(LocalPaths({QUrl("file:///d/caf%E9%20x.mid")})[0]), "/d/caf\xE9 x.mid");
    EXPECT_EQ(S(PathFromTransport(PathForTransport(Q(song)))), song);
    // An ordinary path travels as it is; the encoding shows only where a name needs it.
    EXPECT_EQ(PathForTransport("/d/plain.mid"), "/d/plain.mid");
    TestApp app({Q(song)});
    app.Tick();
    EXPECT_EQ(GetSystemState(), MidiPlaying);
    EXPECT_EQ(FileName, song);
    EXPECT_EQ(::Song().MidiEventIndexIn.load(), 5);
}

TEST_F(StartupTest, ReportsShowTheFirstErrorAndKeepTheWindow) {
    TestApp app({});
    app.Tick();
    app.Load(Song("bad.mid", Header(0, 1, 96) + Track(Meta(0, 0x51, "\x01") + Meta(0, 0x07, "\x01"))));
    EXPECT_EQ(app.message->windowTitle(), "Error Message");
    EXPECT_EQ(app.message->LabelMessage->text(), "bad.mid is a damaged MIDI file");
    // The text is compared whole, so a second report added behind the first would fail here.
    EXPECT_EQ(app.message->Details->toPlainText(), "Assert Failed: Channel prefix wrong length");
    EXPECT_EQ(GetSystemState(), MidiUp); // the tick still brings the state up
    app.MessageTick(20);
    // Twenty ticks are twice what hides the window after a clean load.
    EXPECT_FALSE(app.message->isHidden()); // a report stays until closed
    app.message->close();
    EXPECT_TRUE(app.message->isHidden());
    EXPECT_EQ(Errors, 0);

    // The program stays usable: the next file loads cleanly.
    app.Load(LongSong());
    EXPECT_EQ(Errors, 0);
    EXPECT_EQ(::Song().MidiEventIndexIn.load(), 5);
    app.MessageTick(10);
    EXPECT_TRUE(app.message->isHidden());

    // A wrong extension and a missing file get their reports too.
    app.Load(Song("notes.txt", {}));
    EXPECT_EQ(app.message->LabelMessage->text(), "notes.txt is not a MIDI file or a MusicXML score");
    // The file is empty as well, yet the details name the extension, so that check comes before
    // the one for the header. The spelling must match the program's own text.
    EXPECT_EQ(app.message->Details->toPlainText(), "Assert Failed: File with wrong extention");
    app.Load(LongSong());
    app.Load((dir / "vanished.mid").string());
    EXPECT_EQ(app.main->StatusPanels[0]->text().toStdString(),
              "Could not open file: " + (dir / "vanished.mid").string());
}

TEST_F(StartupTest, AReportThatLetsTheSongPlayStaysShown) {
    // A D.S. without a segno: the score loads and plays without that jump,
    // and the message window keeps saying so until it is closed.
    const std::string score =
        OneMeasureScore(dir / "ds.musicxml", 1,
                        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration></note>"
                        "<direction><direction-type><words>D.S.</words></direction-type></direction>");
    TestApp app({});
    app.Tick();
    app.Load(score);
    // A song loaded into the running window comes up stopped here, while one named at the start
    // plays at once.
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_TRUE(app.main->BitBtnPlay->isEnabled());
    // The title tells the two kinds of report apart: "Error Message" for a song that was refused,
    // "Info Message" for one that can still play.
    EXPECT_EQ(app.message->windowTitle(), "Info Message");
    EXPECT_EQ(app.message->Details->toPlainText().toStdString().rfind("No Segno to go to", 0), 0u);
    app.MessageTick(20);
    EXPECT_FALSE(app.message->isHidden());
    app.message->close();
    EXPECT_TRUE(app.message->isHidden());
}

TEST_F(StartupTest, CloseRequestEndsOnTheEleventhTick) {
    TestApp app({QString::fromStdString(LongSong("close.mid"))});
    app.Tick();
    app.main->close();
    // The close request only sets this flag; the ticks that follow carry out the end.
    EXPECT_TRUE(MidiShallClose.load());
    const std::filesystem::path options =
        std::filesystem::path(getenv("XDG_DATA_HOME")) / "org.velmora.Velmora" / "close.mid.options";
    std::filesystem::remove(options); // written by the close itself
    app.Tick(10);
    EXPECT_EQ(app.exitCode, -1);
    app.Tick();
    EXPECT_EQ(app.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(options)); // saved again on the way out
}

TEST_F(StartupTest, EscSavesAndEnds) {
    TestApp app({QString::fromStdString(LongSong("esc.mid"))});
    app.Tick();
    // Not from the tempo and transposition fields.
    app.main->activateWindow();
    for (QSpinBox* field : {app.main->SpinTempoProcent, app.main->SpinTranspose}) {
        field->setFocus();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the exit code can be read on the next line.
        QApplication::sendEvent(field, &esc);
        EXPECT_EQ(app.exitCode, -1);
    }
    // Handled by the window itself, Esc ends the program within the call, without the eleven ticks
    // of a close request.
    EXPECT_TRUE(app.main->KeyPress(Qt::Key_Escape));
    EXPECT_EQ(app.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(getenv("XDG_DATA_HOME")) / "org.velmora.Velmora" /
                                        "esc.mid.options"));
}

TEST_F(StartupTest, ManualNamesTheRealBankFolder) {
    TestApp app({});
    app.main->MenuItemManualClick();
    EXPECT_FALSE(app.manual->isHidden());
    const QStringList lines = app.manual->MemoManual->toPlainText().split('\n');
    EXPECT_EQ(lines[0], "Manual for Velmora");
    EXPECT_TRUE(
        lines.contains("Create a directory called Velmora in " + QString(getenv("XDG_DATA_HOME")) + "/sounds/sf2"));
    // It opens at its top, and again after it was scrolled.
    EXPECT_EQ(app.manual->MemoManual->verticalScrollBar()->value(), 0);
    // The maximum is above 0 only if the manual is longer than its view; the check after reopening
    // relies on that.
    app.manual->MemoManual->verticalScrollBar()->setValue(app.manual->MemoManual->verticalScrollBar()->maximum());
    app.manual->hide();
    app.main->MenuItemManualClick();
    EXPECT_EQ(app.manual->MemoManual->verticalScrollBar()->value(), 0);
    // It names what the program does: the keys, the mixer, export and the queue.
    for (const char* says : {"Ctrl+O", "Ctrl+Q", "F1", "Space", "Ctrl+Right", "Mixer", "Export Audio", "Open Recent",
                             "play queue", "media keys"})
        EXPECT_TRUE(app.manual->MemoManual->toPlainText().contains(says)) << says;
}

namespace {

// velmora SONG -T: the note-ons of the test log.
std::vector<std::string> PlayedInTestMode(const std::filesystem::path& dir, const std::string& song) {
    QProcess program;
    StartUnattended(program, dir, song, "-T");
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(program.waitForFinished(60000)) << "velmora -T did not end by itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    std::ifstream log(song + ".testdata");
    EXPECT_TRUE(log) << "no test log";
    std::vector<std::string> played;
    // A line is "Data: " and eight hex digits, the last six being velocity, key and status. "Data:
    // 00643C90" is key 3C (60) at velocity 64 (100) on the first channel. The 9 at index 12
    // selects note-ons; velocity 00 is dropped because such a note-on means a note-off.
    for (std::string line; std::getline(log, line);)
        if (line.rfind("Data: ", 0) == 0 && line.size() == 14 && line[12] == '9' && line.substr(8, 2) != "00")
            played.push_back(line);
    return played;
}

} // namespace

TEST_F(StartupTest, TestModePlaysEveryNoteIntoTheLogAndExits) {
    Bytes events;
    std::vector<std::string> notes;
    for (int i = 0; i < 12; ++i) {
        const uint8_t channel = uint8_t(i % 3), key = uint8_t(60 + i);
        events =
            events + Ev(i ? 24 : 0, {uint8_t(0x90 | channel), key, 100}) + Ev(12, {uint8_t(0x80 | channel), key, 0});
        char data[32];
        // For i = 5 the key is 65 (41 hex) and the channel 2, which gives "Data: 00644192".
        std::snprintf(data, sizeof data, "Data: 0064%02X%02X", key, 0x90 | channel);
        notes.push_back(data);
    }
    // The tempo is 0x0186A0 = 100000 microseconds per quarter of 96 ticks. Notes start 36 ticks
    // apart, so the last ends at 11 * 36 + 12 = 408 ticks, after about 0.43 seconds.
    const std::string song = Song("test.mid", Header(0, 1, 96) + Track(Meta(0, 0x51, "\x01\x86\xA0") + events));
    // Comparing the whole lists catches a lost, doubled or reordered note.
    EXPECT_EQ(PlayedInTestMode(dir, song), notes);
}

TEST_F(StartupTest, AnUnattendedRunWhoseSongCannotBeLoadedSaysWhyAndEnds) {
    const std::string score = (dir / "zero.musicxml").string();
    std::ofstream(score) << "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A"
                            "</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes>"
                            "<divisions>0</divisions></attributes></measure></part></score-partwise>";
    // A folder with a song's extension passes as a name but cannot be read as a file; it must give
    // the same report as a missing path.
    std::filesystem::create_directory(dir / "folder.mid");
    const std::string garbage = (dir / "garbage.mid").string();
    std::ofstream(garbage) << "garbage";
    // Decoded in part, then refused: a data byte where no running status is
    // left (after a SysEx event).
    const std::string refused =
        Song("refused.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(0, {0xF0, 2, 0x7E, 0xF7}) +
                                                     Ev(0, {62, 100}) + Ev(96, {0x80, 60, 0})));
    // 3E is 62, the key that stands where a status byte is due: the SysEx event before it
    // cancelled the running status 0x90.
    const std::string unsupported = "Assert Failed: An unsupported event was encounted = 3E";
    const struct {
        std::string song, mode, why;
    } cases[] = {
        {(dir / "missing.mid").string(), "-T", "Could not open file: " + (dir / "missing.mid").string()},
        {(dir / "missing.mid").string(), "-C", "Could not open file: " + (dir / "missing.mid").string()},
        {(dir / "folder.mid").string(), "-T", "Could not open file: " + (dir / "folder.mid").string()},
        {garbage, "-T", "Assert Failed: Header not found"},
        {refused, "-T", unsupported},
        {refused, "-C", unsupported},
        {score, "-T", "Incorrect MusicXml file: Reading Xml file ended in state divisions"},
        {score, "-C", "Incorrect MusicXml file: Reading Xml file ended in state divisions"},
    };
    for (const auto& c : cases) {
        QProcess program;
        StartUnattended(program, dir, c.song, QString::fromStdString(c.mode));
        ASSERT_TRUE(program.waitForFinished(30000)) << c.song << " " << c.mode << " did not end";
        EXPECT_EQ(program.exitCode(), 1) << c.song << " " << c.mode;
        const std::string errors = program.readAllStandardError().toStdString();
        // A search, not a comparison, because standard error may hold more and the reason may go
        // on, as the header report does with its parenthesis.
        EXPECT_NE(errors.find("velmora: \"" + c.song + "\" could not be loaded: " + c.why), std::string::npos)
            << c.mode << ": " << errors;
        // No log for a song that was never read, here or beside it.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".testdata") << e.path();
    }
}

TEST_F(StartupTest, TestModePlaysAScore) {
    const std::string score =
        OneMeasureScore(dir / "tune.musicxml", 2,
                        "<direction><direction-type><dynamics><f/></dynamics></direction-type><sound tempo=\"240\"/>"
                        "</direction>"
                        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration></note>"
                        "<note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration></note>"
                        "<note><pitch><step>G</step><octave>5</octave></pitch><duration>2</duration></note>");
    // C5, E5 and G5 are keys 72, 76 and 79, or 48, 4C and 4F in hex, each at velocity 64 (100)
    // under the f. The two eighths and the quarter last half a second at tempo 240.
    EXPECT_EQ(PlayedInTestMode(dir, score),
              (std::vector<std::string>{"Data: 00644890", "Data: 00644C90", "Data: 00644F90"}));
}
