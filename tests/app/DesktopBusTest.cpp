// The program on the session bus, as the desktop sees it: the media-player
// service (MPRIS) driven by a client, and a second start handing its songs to
// the running window. Run under dbus-run-session (tests/app/CMakeLists.txt):
// each suite has a session bus of its own.
#include "support/SmfBytes.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

// Readable failures for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString Mpris = "org.mpris.MediaPlayer2.velmora";
const QString MprisPath = "/org/mpris/MediaPlayer2";
const QString Root = "org.mpris.MediaPlayer2";
const QString Player = "org.mpris.MediaPlayer2.Player";
const QString Velmora = "org.velmora.Velmora";

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

// Waits up to ms for condition, with the client's events going on.
bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

bool HasOwner(const QString& name) { return Bus().interface()->isServiceRegistered(name).value(); }

QVariant Get(const QString& interface, const QString& name, const QString& service = Mpris) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, MprisPath, "org.freedesktop.DBus.Properties", "Get");
    get << interface << name;
    const QDBusMessage reply = Bus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments()[0].value<QDBusVariant>().variant();
}

QString Status() { return Get(Player, "PlaybackStatus").toString(); }
qlonglong Position() { return Get(Player, "Position").toLongLong(); }
bool PlayerFlag(const QString& name) { return Get(Player, name).toBool(); }

QVariantMap Metadata() {
    const QVariant v = Get(Player, "Metadata");
    return v.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(v.value<QDBusArgument>()) : v.toMap();
}
QString TrackId() { return Metadata().value("mpris:trackid").value<QDBusObjectPath>().path(); }
QString Url() { return Metadata().value("xesam:url").toString(); }

// Calls a method of the Player; true when it answered without an error.
bool Call(const QString& method, const QVariantList& args = {}, const QString& interface = Player) {
    QDBusMessage call = QDBusMessage::createMethodCall(Mpris, MprisPath, interface, method);
    call.setArguments(args);
    return Bus().call(call).type() == QDBusMessage::ReplyMessage;
}

// What the service announced.
class TSignals : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> Changes;
    QList<qlonglong> Seeks;

    TSignals() {
        Bus().connect(Mpris, MprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                      SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        Bus().connect(Mpris, MprisPath, Player, "Seeked", this, SLOT(Seeked(qlonglong)));
    }
    bool Announced(const QString& property, const QVariant& value) const {
        for (const QVariantMap& change : Changes)
            if (change.contains(property) && (!value.isValid() || change.value(property) == value))
                return true;
        return false;
    }

public slots:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == Player)
            Changes << changed;
    }
    void Seeked(qlonglong us) { Seeks << us; }
};

// Songs and the user's folders in a temporary folder; the programs started
// run offscreen, with the synthesizer writing into a file.
class DesktopBus : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::vector<std::unique_ptr<QProcess>> programs;

    void SetUp() override {
        char tmpl[] = "/tmp/velmora-bus-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir / "elsewhere");
    }
    void TearDown() override {
        for (auto& p : programs)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        std::filesystem::remove_all(dir);
    }

    // A song of quarter notes lasting seconds (at 120 beats a minute), with
    // no name of its own.
    std::string Song(const std::string& name, int seconds) {
        // At 120 quarters a minute (a song without a tempo event plays at 100).
        Bytes events = Ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
        for (int beat = 0; beat < seconds * 2; ++beat)
            events = events + Ev(beat ? 48 : 0, {0x90, uint8_t(60 + beat % 12), 90}) +
                     Ev(48, {0x80, uint8_t(60 + beat % 12), 0});
        const std::string path = (dir / name).string();
        WriteFile(path, Header(0, 1, 96) + Track(events));
        return path;
    }

    QProcess& Start(const QStringList& args, const std::filesystem::path& cwd) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((dir / "cache").string()));
        env.insert("VELMORA_SYNTH_SETTINGS",
                   "audio.driver=file;audio.file.name=" + QString::fromStdString((dir / "out.wav").string()));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(cwd.string()));
        p->start(VELMORA_PROGRAM, args);
        programs.push_back(std::move(p));
        return *programs.back();
    }

    // The first Velmora, with song up: once its service is on the bus and
    // the song loaded.
    QProcess& StartFirst(const std::string& song) {
        QProcess& first = Start({QString::fromStdString(song)}, dir / "elsewhere");
        EXPECT_TRUE(WaitFor([] { return HasOwner(Mpris) && HasOwner(Velmora); }))
            << "no service on the bus: " << first.readAllStandardError().toStdString();
        EXPECT_TRUE(WaitFor([] { return !TrackId().isEmpty(); })) << "the song did not come up";
        return first;
    }
};

QString FileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)).toString(); }

// ---------------------------------------------------------------- MPRIS

TEST_F(DesktopBus, MprisDescribesVelmoraAsTheDesktopEntryDoes) {
    const std::string a = Song("a.mid", 30);
    StartFirst(a);
    EXPECT_EQ(Get(Root, "Identity").toString(), "Velmora");
    EXPECT_EQ(Get(Root, "DesktopEntry").toString(), "org.velmora.Velmora");
    EXPECT_EQ(Get(Root, "SupportedUriSchemes").toStringList(), QStringList{"file"});
    EXPECT_TRUE(Get(Root, "CanQuit").toBool());
    EXPECT_TRUE(Get(Root, "CanRaise").toBool());
    EXPECT_FALSE(Get(Root, "HasTrackList").toBool());
    // The types offered are the ones the desktop entry opens Velmora for.
    QFile entry(VELMORA_SOURCE_DIR "/packaging/org.velmora.Velmora.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList types;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
        if (line.startsWith("MimeType="))
            types = line.mid(9).split(';', Qt::SkipEmptyParts);
    EXPECT_FALSE(types.isEmpty());
    EXPECT_EQ(Get(Root, "SupportedMimeTypes").toStringList(), types);
}

TEST_F(DesktopBus, MprisClientDrivesTheTransportAndReadsTheSong) {
    const std::string a = Song("a.mid", 30), b = Song("b.mid", 20);
    StartFirst(a);
    TSignals announced;

    // The song as loaded: its file, its name for a title, its length.
    QVariantMap m = Metadata();
    EXPECT_EQ(m.value("xesam:url").toString(), FileUrl(a));
    EXPECT_EQ(m.value("xesam:title").toString(), "a.mid");
    EXPECT_FALSE(m.contains("xesam:artist")) << "the song names no composer";
    EXPECT_NEAR(m.value("mpris:length").toLongLong(), 30'000'000, 500'000);
    // The song named on the first start plays; Stop takes it back to its start.
    EXPECT_TRUE(WaitFor([] { return Status() == "Playing"; }, 5000));
    ASSERT_TRUE(Call("Stop"));
    EXPECT_EQ(Status(), "Stopped");
    for (const char* flag : {"CanPlay", "CanPause", "CanSeek", "CanControl"})
        EXPECT_TRUE(PlayerFlag(flag)) << flag;
    EXPECT_EQ(Get(Player, "Rate").toDouble(), 1.0);

    // Play, Pause and PlayPause, each announced.
    ASSERT_TRUE(Call("Play"));
    EXPECT_EQ(Status(), "Playing");
    EXPECT_TRUE(WaitFor([] { return Position() > 200'000; }, 5000)) << "the position does not move";
    ASSERT_TRUE(Call("Pause"));
    EXPECT_EQ(Status(), "Paused");
    const qlonglong paused = Position();
    ASSERT_TRUE(Call("PlayPause"));
    EXPECT_EQ(Status(), "Playing");
    EXPECT_GE(Position(), paused - 100'000) << "PlayPause resumes where the song paused";
    EXPECT_TRUE(WaitFor(
        [&] {
            return announced.Announced("PlaybackStatus", "Playing") && announced.Announced("PlaybackStatus", "Paused");
        },
        5000));

    // Seek forward by 10 s, and to 5 s of this track: the Seeked signal and
    // the position say where the song went.
    const qlonglong before = Position();
    ASSERT_TRUE(Call("Seek", {qlonglong(10'000'000)}));
    EXPECT_TRUE(WaitFor([&] { return !announced.Seeks.isEmpty(); }, 5000)) << "no Seeked";
    EXPECT_NEAR(announced.Seeks.value(0), before + 10'000'000, 1'000'000);
    EXPECT_TRUE(WaitFor([&] { return Position() >= before + 9'500'000; }, 5000)) << Position();
    EXPECT_TRUE(announced.Announced("Position", {}));
    ASSERT_TRUE(Call("SetPosition", {QVariant::fromValue(QDBusObjectPath(TrackId())), qlonglong(5'000'000)}));
    EXPECT_TRUE(WaitFor([&] { return announced.Seeks.size() == 2; }, 5000));
    EXPECT_TRUE(WaitFor([] { return Position() >= 5'000'000 && Position() < 8'000'000; }, 5000)) << Position();
    // SetPosition for another track is ignored.
    ASSERT_TRUE(Call("SetPosition",
                     {QVariant::fromValue(QDBusObjectPath("/org/velmora/Velmora/track/other")), qlonglong(1'000'000)}));
    EXPECT_GE(Position(), 5'000'000);

    // OpenUri plays the file at once, as another track; Previous and Next
    // go back and forth between the two songs.
    const QString firstTrack = TrackId();
    ASSERT_TRUE(Call("OpenUri", {FileUrl(b)}));
    EXPECT_TRUE(WaitFor([&] { return Url() == FileUrl(b) && Status() == "Playing"; })) << Url().toStdString();
    EXPECT_NE(TrackId(), firstTrack);
    EXPECT_NEAR(Metadata().value("mpris:length").toLongLong(), 20'000'000, 500'000);
    EXPECT_TRUE(WaitFor([&] { return announced.Announced("Metadata", {}); }, 5000));
    EXPECT_TRUE(PlayerFlag("CanGoPrevious"));
    ASSERT_TRUE(Call("Previous"));
    EXPECT_TRUE(WaitFor([&] { return Url() == FileUrl(a); })) << Url().toStdString();
    EXPECT_TRUE(PlayerFlag("CanGoNext"));
    ASSERT_TRUE(Call("Next"));
    EXPECT_TRUE(WaitFor([&] { return Url() == FileUrl(b); })) << Url().toStdString();

    ASSERT_TRUE(Call("Stop"));
    EXPECT_EQ(Status(), "Stopped");
    EXPECT_EQ(Position(), 0);
}

TEST_F(DesktopBus, HostileCallsLeaveTheSongPlaying) {
    const std::string a = Song("a.mid", 30);
    WriteFile((dir / "real.bin").string(), Bytes{'M', 'T', 'h', 'd'});
    WriteFile((dir / "notes.txt").string(), Bytes{'h', 'i'});
    // A playlist alone on the command line is a queue, as with a second song.
    WriteFile((dir / "list.m3u").string(), Bytes{'a', '.', 'm', 'i', 'd', '\n'});
    StartFirst((dir / "list.m3u").string());
    EXPECT_EQ(Url(), FileUrl(a));
    ASSERT_TRUE(Call("Play"));
    EXPECT_TRUE(WaitFor([] { return Position() > 1'000'000; }, 5000));

    // A seek by the largest offset is past the end: with no next song the
    // song plays on (the sum once overflowed and jumped to 0:00).
    ASSERT_TRUE(Call("Seek", {qlonglong(INT64_MAX)}));
    EXPECT_GT(Position(), 1'000'000);
    ASSERT_TRUE(Call("Seek", {qlonglong(INT64_MIN)})); // to the start
    EXPECT_EQ(Status(), "Playing");

    // What is not a song is refused before anything is unloaded: a text
    // file, and a name whose "%00" would cut it to another file.
    const QString track = TrackId();
    for (const QString& uri :
         {FileUrl((dir / "notes.txt").string()), "file://" + QString::fromStdString(dir.string()) + "/real.bin%00.mid",
          "file://" + QString::fromStdString(dir.string()) + "/a.mid.options%00.mid"}) {
        ASSERT_TRUE(Call("OpenUri", {uri})) << uri.toStdString();
        WaitFor([] { return false; }, 600); // time for a load that must not come
        EXPECT_EQ(Url(), FileUrl(a)) << uri.toStdString();
        EXPECT_EQ(TrackId(), track) << uri.toStdString();
        EXPECT_EQ(Status(), "Playing") << uri.toStdString();
    }
    // A song whose name is not UTF-8 ("%E9" of Latin-1) is opened as the
    // bytes the URL gives.
    Song("caf\xE9.mid", 10);
    ASSERT_TRUE(Call("OpenUri", {"file://" + QString::fromStdString(dir.string()) + "/caf%E9.mid"}));
    EXPECT_TRUE(WaitFor([&] { return TrackId() != track && Status() == "Playing"; }, 5000));
    EXPECT_NEAR(Metadata().value("mpris:length").toLongLong(), 10'000'000, 500'000);
}

TEST_F(DesktopBus, PlayerctlSeesAndDrivesVelmora) {
    const std::string a = Song("a.mid", 30);
    StartFirst(a);
    auto playerctl = [](const QStringList& args) {
        QProcess p;
        p.start("playerctl", QStringList{"-p", "velmora"} + args);
        EXPECT_TRUE(p.waitForFinished(10000)) << "playerctl " << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << "playerctl " << args.join(' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(playerctl({"metadata", "xesam:url"}), FileUrl(a));
    EXPECT_EQ(playerctl({"metadata", "title"}), "a.mid");
    // The song named on the first start plays.
    EXPECT_EQ(playerctl({"status"}), "Playing");
    playerctl({"play-pause"});
    EXPECT_EQ(playerctl({"status"}), "Paused");
    playerctl({"play-pause"});
    EXPECT_EQ(playerctl({"status"}), "Playing");
}

TEST_F(DesktopBus, QuitEndsTheProgram) {
    QProcess& first = StartFirst(Song("a.mid", 30));
    ASSERT_TRUE(Call("Quit", {}, Root));
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(WaitFor([] { return !HasOwner(Mpris); }, 5000));
}

TEST_F(DesktopBus, WithoutASessionBusVelmoraStartsAndSaysSoOnce) {
    const std::string a = Song("a.mid", 30);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString((dir / "no-bus").string()));
    env.insert("VELMORA_SYNTH_SETTINGS",
               "audio.driver=file;audio.file.name=" + QString::fromStdString((dir / "out.wav").string()));
    p->setProcessEnvironment(env);
    p->start(VELMORA_PROGRAM, {QString::fromStdString(a)});
    QString errors;
    EXPECT_TRUE(WaitFor([&] {
        errors += QString::fromUtf8(p->readAllStandardError());
        return errors.contains("media keys");
    })) << errors.toStdString();
    // It goes on as a window of its own, and says it once.
    EXPECT_FALSE(p->waitForFinished(1000)) << "the window ended without a bus";
    errors += QString::fromUtf8(p->readAllStandardError());
    EXPECT_EQ(errors.count("media keys"), 1) << errors.toStdString();
    programs.push_back(std::move(p));
}

// ---------------------------------------------------------------- one window

TEST_F(DesktopBus, ASecondStartHandsItsSongsToTheRunningWindow) {
    const std::string a = Song("a.mid", 30), b = Song("b.mid", 20), c = Song("c.mid", 1);
    StartFirst(a);
    // From another folder, by a relative path: the running window gets the
    // file this start meant.
    std::filesystem::create_directories(dir / "here");
    QProcess& second = Start({"../b.mid"}, dir / "here");
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Queued behind the song that is up.
    EXPECT_TRUE(WaitFor([] { return PlayerFlag("CanGoNext"); }, 5000)) << "nothing queued";
    EXPECT_EQ(Url(), FileUrl(a));
    ASSERT_TRUE(Call("Next"));
    EXPECT_TRUE(WaitFor([&] { return Url() == FileUrl(b); })) << Url().toStdString();

    // An unattended run is always a program of its own: it plays its song
    // into the test log and ends, and the window's queue is as it was.
    QProcess& test = Start({QString::fromStdString(c), "-T"}, dir);
    ASSERT_TRUE(test.waitForFinished(30000));
    EXPECT_EQ(test.exitCode(), 0) << test.readAllStandardError().toStdString();
    EXPECT_TRUE(std::filesystem::exists(c + ".testdata"));
    EXPECT_FALSE(PlayerFlag("CanGoNext"));

    // --new-instance: a window of its own, on the bus under a name of its own.
    QProcess& other = Start({"--new-instance", QString::fromStdString(c)}, dir);
    const QString otherName = Mpris + ".instance" + QString::number(other.processId());
    EXPECT_TRUE(WaitFor([&] { return HasOwner(otherName); })) << other.readAllStandardError().toStdString();
    EXPECT_EQ(other.state(), QProcess::Running);
    EXPECT_EQ(Url(), FileUrl(b)) << "the first window's song stays";
}

TEST_F(DesktopBus, ASecondStartThatFindsNoAnswerOpensAWindowOfItsOwn) {
    // The name is held by something that does not answer Open.
    ASSERT_TRUE(Bus().registerService(Velmora));
    QProcess& second = Start({QString::fromStdString(Song("a.mid", 30))}, dir);
    QString errors;
    EXPECT_TRUE(WaitFor([&] {
        errors += QString::fromUtf8(second.readAllStandardError());
        return errors.contains("did not take the songs");
    })) << errors.toStdString();
    EXPECT_TRUE(WaitFor([] { return HasOwner(Mpris) && !TrackId().isEmpty(); })) << "no window of its own";
    EXPECT_EQ(second.state(), QProcess::Running);
    Bus().unregisterService(Velmora);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "DesktopBusTest.moc"
