// The main window on the desktop's media bus (MPRIS 2): media keys, the
// sound menu and tools such as playerctl see the song and drive the
// transport. The service is org.mpris.MediaPlayer2.velmora, object
// /org/mpris/MediaPlayer2, with the Root and the Player interface; each is a
// thin adaptor whose calls go to the window's session, and the window shows
// what they changed.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

class TFormMidiGui;
class TSession;
struct TSessionChange;

class TMprisService : public QObject {
    Q_OBJECT
public:
    explicit TMprisService(TFormMidiGui* window);

    // Publishes the service on connection under org.mpris.MediaPlayer2.velmora,
    // or, while another Velmora holds that name, under
    // org.mpris.MediaPlayer2.velmora.instance<pid>. False when the
    // connection is not up or no name could be had.
    bool Publish(const QDBusConnection& connection);

    TFormMidiGui* Window() const { return Window_; }

    // What the Player's properties report, read from the window and the
    // song now.
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    qint64 PositionUs() const;
    bool CanSeek() const;

    // Moves the song to ms of song time (held within the song) and announces
    // the jump.
    void SeekToMs(qint64 ms);
    // Runs a command of the window's session; the window shows its change.
    void Do(const std::function<TSessionChange(TSession&)>& command);

signals:
    // The Player's Seeked signal: the position jumped to us microseconds.
    void Seeked(qint64 us);

private:
    // The one place that announces changes: compares what the properties
    // report now with what was last announced, and sends one
    // PropertiesChanged with the differences; after a seek (seekedUs >= 0)
    // the new Position too.
    void Announce(qint64 seekedUs);
    // Each song up gets a track id of its own: a new one when a song comes
    // up, another file is up, or the window says the song changed.
    void NoteSong(bool changed);

    TFormMidiGui* Window_;
    QDBusConnection Connection;
    QVariantMap Shown; // the Player's properties as last announced
    std::string SongFile;
    bool SongWasUp = false;
    quint64 TrackNumber = 0;
};
