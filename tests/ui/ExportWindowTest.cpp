// The window's exports run beside it: a song asked for meanwhile waits for
// the export's end, and the status bar says so. The save dialog's file name
// follows the type chosen.
#include "AppFixture.h"
#include "ui/ExportDialogs.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

using ExportWindowTest = AppTest;

TEST_F(ExportWindowTest, ASongAskedForDuringAnExportLoadsWhenTheExportHasEnded) {
    const ScopedEnv dataHome("XDG_DATA_HOME", dir.c_str());
    // Three minutes of music: its render takes a moment.
    const std::string first =
        Song("first.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96 * 360, {0x80, 60, 0})));
    const std::string second =
        Song("second.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 64, 100}) + Ev(96, {0x80, 64, 0}) +
                                                    Ev(0, {0x90, 67, 100}) + Ev(96, {0x80, 67, 0})));
    TestApp app({});
    app.Load(first);
    ASSERT_EQ(GetSystemState(), MidiUp);
    const int32_t firstEvents = ::Song().MidiEventIndexIn.load();

    TExportJob job;
    const std::string out = (dir / "first.wav").string();
    ASSERT_EQ(PrepareExport(TExportKind::Audio, out, ::Song().MidiData, job), "");
    // The export's end, as the window hears of it.
    bool ended = false;
    QString error = "not ended";
    QEventLoop loop;
    QObject::connect(app.main->Exports, &TExportRunner::Finished, [&](const QString&, const QString& e) {
        ended = true;
        error = e;
        loop.quit();
    });
    ASSERT_TRUE(app.main->Exports->Start(std::move(job)));

    app.Load(second);
    ASSERT_TRUE(app.main->Exports->Running());
    EXPECT_EQ(GetSystemState(), MidiUp); // the first song stays up meanwhile
    EXPECT_EQ(::Song().MidiEventIndexIn.load(), firstEvents);
    EXPECT_EQ(app.main->StatusPanels[0]->text().toStdString(), "Loading second.mid when the export has ended");
    if (!ended) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(error.toStdString(), "");
    EXPECT_GT(std::filesystem::file_size(out), 44u);
    EXPECT_EQ(app.main->statusBar()->currentMessage(), "Exported first.wav");

    app.Tick();
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(FileName, second);
    EXPECT_NE(::Song().MidiEventIndexIn.load(), firstEvents);
}

TEST_F(ExportWindowTest, TheFileNameFollowsTheChosenType) {
    const struct {
        const char *path, *filter, *named;
    } cases[] = {
        {"/m/song.wav", "FLAC audio (*.flac)", "/m/song.flac"},
        {"/m/song.flac", "Ogg Vorbis audio (*.ogg)", "/m/song.ogg"},
        {"/m/song", "WAV audio (*.wav)", "/m/song.wav"},
        {"/m.d/song", "WAV audio (*.wav)", "/m.d/song.wav"},
        {"/m/my.song.ogg", "WAV audio (*.wav)", "/m/my.song.wav"},
        {"/m/.hidden", "FLAC audio (*.flac)", "/m/.hidden.flac"},
        {"/m/song.wav", "All files (*)", "/m/song.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithFilterExtension(c.path, c.filter), c.named) << c.path << " " << c.filter;

    // In the dialog: choosing FLAC renames the suggested song.wav, and the
    // default suffix follows.
    std::unique_ptr<QFileDialog> dialog(AudioSaveDialog(nullptr, QString::fromStdString((dir / "song.wav").string())));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    const int flac = types->findText("FLAC audio (*.flac)");
    ASSERT_GE(flac, 0);
    types->setCurrentIndex(flac);
    emit types->activated(flac); // as a user's choice does
    emit types->textActivated(types->itemText(flac));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "song.flac");
    EXPECT_EQ(dialog->defaultSuffix(), "flac");
}
