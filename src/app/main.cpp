// Velmora: plays Standard MIDI Files and MusicXML scores. The command line
// is described in CommandLine.h.
#include "CommandLine.h"
#include "control/Export.h"
#include "ui/UnitManual.h"
#include "ui/UnitMessage.h"
#include "ui/UnitMidiGui.h"
#include "ui/UnitMidiMixer.h"
#include "ui/UnitText.h"

#include <QApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// With VELMORA_FIRST_PAINT set, the first paint of the main window prints
// the monotonic clock's time to stderr, for measuring how long the program
// takes to show its window with the song loaded.
class TFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "velmora: first paint at %lld ns\n",
                         static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // What needs no window is done before the window system is reached.
    const TCommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.Command) {
    case TCommand::Help: std::fputs(VelmoraUsage, stdout); return 0;
    case TCommand::Version: std::printf("velmora %s\n", VELMORA_VERSION); return 0;
    case TCommand::Wrong:
        std::fprintf(stderr, "velmora: %s\n%s", line.Error.c_str(), VelmoraUsage);
        return 2;
    case TCommand::ExportMidi: return ExportFromCommandLine("--export-midi", line.Out, line.Song);
    case TCommand::ExportAudio: return ExportFromCommandLine("--export-audio", line.Out, line.Song);
    case TCommand::Window: break;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setOrganizationDomain("velmora.org");
    // The status timer ends the program; closing a window never does.
    QApplication::setQuitOnLastWindowClosed(false);
    Errors = 0;

    const QStringList args = app.arguments().mid(1);
    TFormMessage* message = nullptr;
    TFormMidiGui* main = nullptr;
    // With a song to load the message window comes first and is what the
    // user sees; the main window appears once the song is loaded.
    if (!args.isEmpty()) {
        message = new TFormMessage(args);
        main = new TFormMidiGui(args);
    } else {
        main = new TFormMidiGui(args);
        message = new TFormMessage(args);
    }
    main->SetMessageWindow(message);
    auto* mixer = new TFormMidiMixer;
    auto* text = new TFormText;
    auto* manual = new TFormManual;
    main->SetMixerWindow(mixer);
    main->SetTextWindow(text);
    main->SetManualWindow(manual);
    if (std::getenv("VELMORA_FIRST_PAINT"))
        main->installEventFilter(new TFirstPaint(main));
    if (args.isEmpty())
        main->show();
    return app.exec();
}
