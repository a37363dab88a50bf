#include "Mpris.h"

#include "QtSupport.h"
#include "UnitMidiGui.h"
#include "control/Session.h"
#include "control/Transport.h"
#include "model/FileRead.h"
#include "model/UnitMidiDefinitions.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace {

const QString ObjectPath = "/org/mpris/MediaPlayer2";
const QString ServiceName = "org.mpris.MediaPlayer2.velmora";
const QString PlayerInterface = "org.mpris.MediaPlayer2.Player";

// The file types the desktop entry and the MIME package give Velmora.
const QStringList SongMimeTypes = {"audio/midi",
                                   "audio/x-midi",
                                   "audio/x-rmid",
                                   "application/vnd.recordare.musicxml+xml",
                                   "application/vnd.recordare.musicxml",
                                   "application/x-musescore"};

} // namespace

// ---------------------------------------------------------------- the two interfaces

class TMprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit TMprisRoot(TMprisService* service) : QDBusAbstractAdaptor(service), Service(service) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return "Velmora"; }
    QString DesktopEntry() const { return "org.velmora.Velmora"; }
    QStringList SupportedUriSchemes() const { return {"file"}; }
    QStringList SupportedMimeTypes() const { return SongMimeTypes; }

public slots:
    void Raise() { RaiseWindow(Service->Window()); }
    // As the window's close button: the song's settings are saved and the
    // program ends shortly after.
    void Quit() { Service->Window()->close(); }

private:
    TMprisService* Service;
};

class TMprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    // The bus sees signals of the adaptor, not of the service behind it, so the service's Seeked
    // is passed on here.
    explicit TMprisPlayer(TMprisService* service) : QDBusAbstractAdaptor(service), Service(service) {
        connect(service, &TMprisService::Seeked, this, &TMprisPlayer::Seeked);
    }

    QString PlaybackStatus() const { return Service->PlaybackStatus(); }
    // Songs play at their tempo percentage, which the window sets: the
    // rate the desktop sees is always 1.
    double Rate() const { return 1.0; }
    QVariantMap Metadata() const { return Service->Metadata(); }
    // The synthesizer has no master level of its own to offer.
    double Volume() const { return 1.0; }
    qlonglong Position() const { return Service->PositionUs(); }
    bool CanGoNext() const { return Service->Window()->Session.HasNext(); }
    bool CanGoPrevious() const { return Service->Window()->Session.HasPrevious(); }
    bool CanPlay() const { return SongIsUp(); }
    bool CanPause() const { return SongIsUp(); }
    bool CanSeek() const { return Service->CanSeek(); }
    bool CanControl() const { return true; }

signals:
    void Seeked(qlonglong Position);

public slots:
    // The session carries each call out; the window shows what changed.
    void Play() {
        if (Service->PlaybackStatus() != "Playing")
            Service->Do([](TSession& s) { return s.Play(); });
    }
    void Pause() {
        if (Service->PlaybackStatus() == "Playing")
            Service->Do([](TSession& s) { return s.Pause(); });
    }
    void PlayPause() {
        Service->Do([](TSession& s) { return s.PlayPause(); });
    }
    void Stop() {
        if (Service->PlaybackStatus() != "Stopped")
            Service->Do([](TSession& s) { return s.Stop(); });
    }
    void Next() {
        Service->Do([](TSession& s) { return s.Next(); });
    }
    void Previous() {
        Service->Do([](TSession& s) { return s.Previous(); });
    }
    // Offset: microseconds from the position, either way. Past the song's
    // end it is the next song, as the interface asks.
    void Seek(qlonglong Offset) {
        if (!Service->CanSeek())
            return;
        const qint64 target = SaturatingAdd(Service->PositionUs(), Offset) / 1000;
        if (target > SongTotalMs())
            Next();
        else
            Service->SeekToMs(std::max<qint64>(target, 0));
    }
    // Ignored for another song than the one up, and for a position outside
    // the song.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        const QVariantMap metadata = Service->Metadata();
        if (!Service->CanSeek() || TrackId != metadata.value("mpris:trackid").value<QDBusObjectPath>() ||
            Position < 0 || Position > metadata.value("mpris:length").toLongLong())
            return;
        Service->SeekToMs(Position / 1000);
    }
    // A file URI joins the queue and plays at once; other schemes are not
    // for Velmora. It is checked as a drop is, before anything is unloaded:
    // a file that is not a song (or a name with a NUL, "%00") is refused
    // with a message and the song that plays goes on.
    void OpenUri(const QString& Uri) {
        const QUrl url(Uri);
        if (url.isLocalFile()) {
            const std::string path = S(PathOfLocalUrl(url));
            Service->Do([&path](TSession& s) { return s.Drop({path}, TOpenSongs::Play); });
        }
    }

private:
    TMprisService* Service;
};

// ---------------------------------------------------------------- the service

TMprisService::TMprisService(TFormMidiGui* window) : QObject(window), Window_(window), Connection(QString()) {
    // The adaptors are children of the service: registerObject finds them there through
    // ExportAdaptors, and they are deleted with it, so no pointer is kept.
    new TMprisRoot(this);
    new TMprisPlayer(this);
    connect(window, &TFormMidiGui::SongChanged, this, [this] {
        // Forced, because the same file loaded again would otherwise look unchanged to NoteSong
        // and keep its old track id.
        NoteSong(true);
        Announce(-1);
    });
    connect(window, &TFormMidiGui::PlaybackChanged, this, [this] { Announce(-1); });
    connect(window, &TFormMidiGui::Seeked, this, [this](qint64 ms) {
        // Clients get both the Seeked signal and a Position in PropertiesChanged; the window
        // counts in milliseconds, the bus in microseconds.
        emit Seeked(ms * 1000);
        Announce(ms * 1000);
    });
    // What the window does not signal (a song that ends by itself, a new
    // length after a tempo change) is found on its status timer's tick.
    if (window->Timer)
        connect(window->Timer, &QTimer::timeout, this, [this] { Announce(-1); });
}

bool TMprisService::Publish(const QDBusConnection& connection) {
    Connection = connection;
    if (!Connection.isConnected())
        return false;
    // The object is registered before the name is requested, so a client that sees the name appear
    // finds the object already there.
    if (!Connection.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    NoteSong(false);
    // Announce fills Shown even while there is no connection. Emptied here, it makes each property
    // count as changed, and the first message on this connection carries them all.
    Shown.clear();
    Announce(-1);
    // The process id makes the second name differ between instances running at the same time.
    return Connection.registerService(ServiceName) ||
           Connection.registerService(ServiceName + ".instance" + QString::number(getpid()));
}

QString TMprisService::PlaybackStatus() const {
    switch (GetSystemState()) {
    // Positioning counts as playing, so that a jump within a playing song does not show up as a
    // short stop.
    case MidiPlaying:
    case MidiPositioning: return "Playing";
    case MidiPaused: return "Paused";
    default: return "Stopped";
    }
}

// A song of length 0 can not be sought in; Seek and SetPosition both rely on this test.
bool TMprisService::CanSeek() const { return SongIsUp() && SongTotalMs() > 0; }

qint64 TMprisService::PositionUs() const { return SongIsUp() ? SongElapsedMs() * 1000 : 0; }

QVariantMap TMprisService::Metadata() const {
    if (!SongIsUp())
        return {};
    const QString path = QFileInfo(Q(FileName)).absoluteFilePath();
    QVariantMap m;
    m["mpris:trackid"] =
        QVariant::fromValue(QDBusObjectPath("/org/velmora/Velmora/track/" + QString::number(TrackNumber)));
    m["mpris:length"] = qlonglong(SongTotalMs() * 1000);
    m["xesam:title"] = Song().SongTitle.empty() ? QFileInfo(path).fileName() : Q(Song().SongTitle);
    if (!Song().SongComposer.empty())
        m["xesam:artist"] = QStringList{Q(Song().SongComposer)};
    m["xesam:url"] = QUrl::fromLocalFile(path).toString();
    return m;
}

void TMprisService::SeekToMs(qint64 ms) {
    // As the window's seek bar seeks; its Seeked signal is announced.
    const int64_t to = std::clamp<qint64>(ms, 0, SongTotalMs());
    Do([to](TSession& s) { return s.SeekTo(to); });
}

void TMprisService::Do(const std::function<TSessionChange(TSession&)>& command) {
    Window_->ShowChange(command(Window_->Session));
}

void TMprisService::NoteSong(bool changed) {
    const bool up = SongIsUp();
    // Three cases give a new id: the window reports a change, a song comes up after none was, or
    // the file name differs. A song going down keeps the number. After SongChanged, Announce calls
    // this again with false, finds nothing new and leaves it, so the number rises by one, not two.
    if (up && (changed || !SongWasUp || FileName != SongFile))
        ++TrackNumber;
    SongWasUp = up;
    SongFile = FileName;
}

void TMprisService::Announce(qint64 seekedUs) {
    NoteSong(false);
    const QVariantMap now = {
        {"PlaybackStatus", PlaybackStatus()},
        {"Metadata", Metadata()},
        {"CanGoNext", Window_->Session.HasNext()},
        {"CanGoPrevious", Window_->Session.HasPrevious()},
        {"CanPlay", SongIsUp()},
        {"CanPause", SongIsUp()},
        {"CanSeek", CanSeek()},
    };
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (Shown.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (seekedUs >= 0)
        changed.insert("Position", seekedUs);
    Shown = now;
    if (changed.isEmpty() || !Connection.isConnected())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << PlayerInterface << changed << QStringList();
    Connection.send(signal);
}

#include "Mpris.moc"
