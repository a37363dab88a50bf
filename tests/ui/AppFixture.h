// Creates the program's windows as the program entry does, with a capture
// sink in place of the synthesizer, and drives their timers by hand.
#pragma once

#include "playback/CaptureSink.h"
#include "support/SmfBytes.h"
#include "ui/Windows.h"

#include <QLabel>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct TestApp {
    TVelmoraWindows windows;
    TFormMessage* message;
    TFormMidiGui* main;
    TFormMidiMixer* mixer;
    TFormManual* manual;
    TFormText* text;
    int exitCode = -1; // the status the program was asked to end with

    explicit TestApp(const QStringList& args)
        : windows(CreateVelmoraWindows(args)), message(windows.Message.get()), main(windows.Main.get()),
          mixer(windows.Mixer.get()), manual(windows.Manual.get()), text(windows.Text.get()) {
        QObject::connect(main, &TFormMidiGui::ProgramEnds, [this](int code) { exitCode = code; });
    }
    // n ticks of the status timer; a load one of them starts runs to its
    // end, and the tick after it takes it up (as the timer would, later).
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            main->TimerTimer();
            while (SongLoadRunning()) {
                WaitForSongLoad();
                main->TimerTimer();
            }
        }
    }
    void MessageTick(int n = 1) {
        for (int i = 0; i < n; ++i)
            message->TimerTimer();
    }
    // A file trigger and the tick that loads it.
    void Load(const std::string& path) {
        main->FileTrigger(path);
        Tick();
    }
};

// Sets (or, with nullptr, unsets) an environment variable for as long as it
// lives, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

inline bool Has(const TCaptureSink& sink, const TCaptured& wanted) {
    for (const TCaptured& c : sink.Log())
        if (c == wanted)
            return true;
    return false;
}

// Starts velmora SONG MODE as a process of its own in dir, without a
// display or a sound output.
inline void StartUnattended(QProcess& program, const std::filesystem::path& dir, const std::string& song,
                            const QString& mode) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELMORA_SYNTH_SETTINGS",
               "audio.driver=file;audio.file.name=" + QString::fromStdString((dir / "out.wav").string()));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(dir.string()));
    program.start(VELMORA_PROGRAM, {QString::fromStdString(song), mode});
}

class AppTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    TCaptureSink sink;

    void SetUp() override {
        char tmpl[] = "/tmp/velmora-app-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Song(const std::string& name, const Bytes& data) {
        const std::string path = (dir / name).string();
        WriteFile(path, data);
        return path;
    }
    // A song on channels 1 and 3 whose notes last long enough that the
    // player never reaches its end during a test.
    std::string LongSong(const std::string& name = "long.mid") {
        return Song(name, Header(0, 1, 96) + Track(Ev(0, {0xC0, 5}) + Ev(0, {0x90, 60, 100}) + Ev(0, {0x92, 40, 100}) +
                                                   Ev(96 * 2000, {0x80, 60, 0}) + Ev(0, {0x82, 40, 0})));
    }
};
