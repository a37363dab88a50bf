// The window's exports run beside it: a song asked for meanwhile waits for
// the export's end, and the status bar says so.
#include "AppFixture.h"
#include "ui/ExportDialogs.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

using ExportWindowTest = AppTest;

TEST_F(ExportWindowTest, ASongAskedForDuringAnExportLoadsWhenTheExportHasEnded) {
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // Three minutes of music: its render takes a moment.
    const std::string first =
        Song("first.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96 * 360, {0x80, 60, 0})));
    const std::string second =
        Song("second.mid", Header(0, 1, 96) + Track(Ev(0, {0x90, 64, 100}) + Ev(96, {0x80, 64, 0}) +
                                                    Ev(0, {0x90, 67, 100}) + Ev(96, {0x80, 67, 0})));
    TestApp app({});
    app.Load(first);
    ASSERT_EQ(GetSystemState(), MidiUp);
    const int32_t firstEvents = MidiEventIndexIn.load();

    TExportJob job;
    const std::string out = (dir / "first.wav").string();
    ASSERT_EQ(PrepareExport(TExportKind::Audio, out, app.main->Loader->Decoder.MidiData, job), "");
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
    EXPECT_EQ(GetSystemState(), MidiStarting);
    EXPECT_EQ(MidiEventIndexIn.load(), firstEvents);
    EXPECT_EQ(app.main->StatusPanels[0]->text().toStdString(), "Loading second.mid when the export has ended");
    if (!ended) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(error.toStdString(), "");
    EXPECT_GT(std::filesystem::file_size(out), 44u);

    app.Tick();
    EXPECT_EQ(GetSystemState(), MidiUp);
    EXPECT_EQ(FileName, second);
    EXPECT_NE(MidiEventIndexIn.load(), firstEvents);
    unsetenv("XDG_DATA_HOME");
}
