/*
 * Creates the windows and joins them through plain pointers, while ownership stays with the
 * returned struct.
 */
#include "Windows.h"

TVelmoraWindows CreateVelmoraWindows(const QStringList& args) {
    TVelmoraWindows w;
    w.Main = std::make_unique<TFormMidiGui>(args);
    w.Message = std::make_unique<TFormMessage>(args, w.Main.get());
    w.Main->SetMessageWindow(w.Message.get());
    // Captures the main window's own pointer, not w: w is a local, while the window stays where it
    // is on the heap.
    w.Message->OnDropFiles = [main = w.Main.get()](const QStringList& paths) { main->DropFiles(paths); };
    w.Mixer = std::make_unique<TFormMidiMixer>();
    w.Manual = std::make_unique<TFormManual>();
    w.Text = std::make_unique<TFormText>();
    w.Main->SetMixerWindow(w.Mixer.get());
    w.Main->SetTextWindow(w.Text.get());
    w.Main->SetManualWindow(w.Manual.get());
    return w;
}
