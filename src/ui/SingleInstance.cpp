/*
 * Lets one process own a session-bus name and take song paths from later starts.
 * HandedToRunningInstance first calls Claim; if the name is taken, it sends its paths as an Open
 * call to the owner. In the owner the adaptor passes that call to TSingleInstance::Open, which
 * stores the paths in Pending until Serve supplies a window.
 */
#include "SingleInstance.h"

#include "QtSupport.h"
#include "UnitMidiGui.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace {

const QString ServiceName = "org.velmora.Velmora";
const QString ObjectPath = "/org/velmora/Velmora";
const QString Interface = "org.velmora.Velmora";

} // namespace

class TVelmoraAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Velmora")

public:
    // Being a child of instance is what lets ExportAdaptors find this object, and it also ties its
    // lifetime to the instance.
    explicit TVelmoraAdaptor(TSingleInstance* instance) : QDBusAbstractAdaptor(instance), Instance(instance) {}

public slots:
    void Open(const QStringList& paths) { Instance->Open(paths); }

private:
    TSingleInstance* Instance;
};

TSingleInstance::TSingleInstance() : Connection(QString()) { new TVelmoraAdaptor(this); }

TInstanceClaim TSingleInstance::Claim() {
    Connection = QDBusConnection::sessionBus();
    if (!Connection.isConnected())
        return TInstanceClaim::NoBus;
    // The object first, then the name: whoever finds the name finds Open.
    // Calls that arrive before the window exists wait in the event loop.
    if (!Connection.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return TInstanceClaim::NoBus;
    if (Connection.registerService(ServiceName))
        return TInstanceClaim::First;
    // The name belongs to another process, so the object registered a moment ago is withdrawn.
    Connection.unregisterObject(ObjectPath);
    return TInstanceClaim::Running;
}

void TSingleInstance::Serve(TFormMidiGui* window) {
    Window = window;
    // Window is set by now, so Open passes the songs on instead of storing them again; exchange
    // empties Pending beforehand.
    if (!Pending.isEmpty())
        Open(std::exchange(Pending, {}));
}

void TSingleInstance::Open(const QStringList& paths) {
    if (!Window) {
        Pending += paths;
        return;
    }
    QStringList songs;
    for (const QString& path : paths)
        songs << PathFromTransport(path);
    // An empty list is a valid call: it only brings the window forward.
    if (!songs.isEmpty())
        Window->OpenSongs(songs, TOpenSongs::Queue);
    RaiseWindow(Window);
}

bool HandedToRunningInstance(TSingleInstance& instance, const QStringList& songs, bool newInstance) {
    // Claim stands first so that it runs even with newInstance set: such a start still takes the
    // name when it is free.
    if (instance.Claim() != TInstanceClaim::Running || newInstance)
        return false;
    // The running Velmora has another current folder: it gets absolute paths.
    QStringList paths;
    // Started in /music/new, "../a.mid" is sent as "/music/a.mid".
    for (const QString& song : songs)
        paths << PathForTransport(QDir::cleanPath(QFileInfo(song).absoluteFilePath()));
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, Interface, "Open");
    call << paths;
    // Waits for the answer, because only a proper reply allows this process to end without a
    // window.
    const QDBusMessage reply = instance.Connection.call(call);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    std::fprintf(stderr, "velmora: the running Velmora did not take the songs (%s); this one opens its own window\n",
                 qPrintable(reply.errorMessage()));
    return false;
}

#include "SingleInstance.moc"
