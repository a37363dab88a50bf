#include "Windows.h"

TVelmoraWindows CreateVelmoraWindows(const QStringList& args) {
    TVelmoraWindows w;
    if (!args.isEmpty()) {
        w.Message = std::make_unique<TFormMessage>(args);
        w.Main = std::make_unique<TFormMidiGui>(args);
    } else {
        w.Main = std::make_unique<TFormMidiGui>(args);
        w.Message = std::make_unique<TFormMessage>(args);
    }
    w.Main->SetMessageWindow(w.Message.get());
    w.Mixer = std::make_unique<TFormMidiMixer>();
    w.Manual = std::make_unique<TFormManual>();
    w.Text = std::make_unique<TFormText>();
    w.Main->SetMixerWindow(w.Mixer.get());
    w.Main->SetTextWindow(w.Text.get());
    w.Main->SetManualWindow(w.Manual.get());
    return w;
}
