// Velmora: plays Standard MIDI Files and MusicXML scores. The command line
// is described in CommandLine.h.
#include "CommandLine.h"
#include "control/Export.h"
#include "control/PlayQueue.h"
#include "control/SongControl.h"
#include "ui/ExportDialogs.h"
#include "ui/Mpris.h"
#include "ui/QtSupport.h"
#include "ui/SingleInstance.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // What needs no window is done before the window system is reached.
    const TCommandLine line = ParseCommandLine(WithoutQtOptions(std::vector<std::string>(argv + 1, argv + argc)));
    switch (line.Command) {
    case TCommand::Help: std::fputs(VelmoraUsage, stdout); return 0;
    case TCommand::Version: std::printf("velmora %s\n", VELMORA_VERSION); return 0;
    case TCommand::Wrong: std::fprintf(stderr, "velmora: %s\n%s", line.Error.c_str(), VelmoraUsage); return 2;
    case TCommand::ExportMidi: return ExportFromCommandLine("--export-midi", line.Out, line.Song);
    case TCommand::ExportAudio: return ExportFromCommandLine("--export-audio", line.Out, line.Song);
    case TCommand::Window: break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setOrganizationDomain("velmora.org");
    QGuiApplication::setDesktopFileName("org.velmora.Velmora");
    QIcon packaged; // the icon as installed, when the theme has none
    for (int size : {48, 64, 128, 256})
        packaged.addFile(QString(":/icons/org.velmora.Velmora-%1.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme("org.velmora.Velmora", packaged));
    // The status timer ends the program; closing a window never does.
    QApplication::setQuitOnLastWindowClosed(false);
    Errors = 0;

    QStringList songs;
    for (const std::string& song : line.Songs)
        songs << Q(song); // file names are bytes: kept as given, UTF-8 or not
    // One window: a run with songs (or none) hands them to the Velmora that
    // runs already. Unattended runs (-T, -C) keep off the session bus.
    const bool unattended = !line.Mode.empty();
    TSingleInstance instance;
    if (!unattended && HandedToRunningInstance(instance, songs, line.NewInstance))
        return 0;

    // Several songs, or a playlist, form the queue of a window started
    // without one.
    const bool oneSong = songs.size() == 1 && (unattended || !IsPlaylistPath(line.Songs[0]));
    QStringList args = oneSong ? songs : QStringList();
    if (unattended)
        args << QString::fromStdString(line.Mode);
    const TVelmoraWindows windows = CreateVelmoraWindows(args);
    if (!songs.isEmpty() && !oneSong)
        windows.Main->OpenSongs(songs, TOpenSongs::Queue);
    if (!unattended) {
        instance.Serve(windows.Main.get());
        if (!(new TMprisService(windows.Main.get()))->Publish(instance.Connection))
            std::fputs("velmora: no session bus: media keys and the sound menu do not reach Velmora\n", stderr);
    }
    QObject::connect(windows.Main.get(), &TFormMidiGui::ProgramEnds, &app, [](int code) { QApplication::exit(code); });
    if (args.isEmpty())
        windows.Main->show();
    const int code = app.exec();
    windows.Main->Exports->CancelAndWait();
    EndProgram(code);
}
