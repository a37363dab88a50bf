// Velmora: plays Standard MIDI Files and MusicXML scores.
//
// velmora [SONG [-T | -C]]
//   -T  test mode: plays SONG into SONG.testdata instead of sounding, then exits
//   -C  plays SONG at once and exits about two seconds after its end
// velmora --export-midi OUT.mid SONG     writes SONG's MIDI image, no window
// velmora --export-audio OUT.wav SONG    renders SONG to WAV, FLAC or OGG, no window
#include "control/Export.h"
#include "ui/UnitManual.h"
#include "ui/UnitMessage.h"
#include "ui/UnitMidiGui.h"
#include "ui/UnitMidiMixer.h"
#include "ui/UnitText.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string(argv[1]) == "--export-midi" || std::string(argv[1]) == "--export-audio")) {
        if (argc != 4) {
            std::fprintf(stderr, "usage: velmora %s OUT SONG\n", argv[1]);
            return 2;
        }
        return ExportFromCommandLine(argv[1], argv[2], argv[3]);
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
    if (args.isEmpty())
        main->show();
    return app.exec();
}
