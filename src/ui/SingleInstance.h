// One running window: a later `velmora SONG...` hands its songs to the
// Velmora that runs already and ends. The running one holds the session-bus
// name org.velmora.Velmora and answers Open(as paths) on the object
// /org/velmora/Velmora (interface org.velmora.Velmora).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class TFormMidiGui;

// What the start of a program found on the session bus.
enum class TInstanceClaim {
    First,   // this program holds the name: later starts hand it their songs
    Running, // another Velmora holds it
    NoBus    // no session bus: every program runs on its own
};

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    TSingleInstance();

    // Connects to the session bus and claims the name. The songs handed over
    // before Serve are kept for it.
    TInstanceClaim Claim();
    // The window that takes the songs handed over.
    void Serve(TFormMidiGui* window);

    // For the object's Open: the window opens the songs (they join its
    // queue) and comes to the front.
    void Open(const QStringList& paths);

    // The session bus once Claim found one; not connected before.
    QDBusConnection Connection;

private:
    TFormMidiGui* Window = nullptr;
    QStringList Pending;
};

// The start of a window run: claims the name, or, while another Velmora
// holds it and newInstance is not set, hands it songs (as given on the
// command line; none just brings its window to the front). True when the
// running Velmora took them: this program has nothing more to do. When it
// did not answer, this program goes on with a window of its own and says so
// on standard error.
bool HandedToRunningInstance(TSingleInstance& instance, const QStringList& songs, bool newInstance);
