/*
 * Builds the main window and hands what the user does to Session, whose methods answer with a
 * TSessionChange. ShowChange turns such an answer into window state, signals and, at the end, the
 * exit of the program. A 200 ms timer sends Session.Tick's answer the same way and then refreshes
 * hints, pan, time and menu entries. The channel rows are a view of the shared ChannelStrips, so
 * code that copies strips into widgets blocks the widgets' signals. Controls and menus must both
 * exist before the constructor shows its first state and starts the timer.
 */
#include "UnitMidiGui.h"

#include "AboutDialog.h"
#include "ExportDialogs.h"
#include "InstrumentBox.h"
#include "Keys.h"
#include "Placement.h"
#include "QtSupport.h"
#include "QueueDock.h"
#include "SeekBar.h"
#include "Settings.h"
#include "UnitManual.h"
#include "UnitMessage.h"
#include "UnitMidiMixer.h"
#include "UnitText.h"
#include "control/Names.h"
#include "control/RecentSongs.h"
#include "control/Reports.h"
#include "control/SongControl.h"
#include "control/SongFacts.h"
#include "control/StripControl.h"
#include "control/Transport.h"
#include "model/ChannelStrip.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr const char* RecentSongsKey = "RecentSongs";

// The window keeps no list of its own: each use reads the settings anew, changes that copy and
// writes it back with KeepRecentSongs, so no cached list can go stale.
TRecentSongs ReadRecentSongs() { return TRecentSongs(AppSettingList(RecentSongsKey)); }

void KeepRecentSongs(const TRecentSongs& recent) { SetAppSettingList(RecentSongsKey, recent.Songs()); }

// The file-name patterns of extensions, for the Open dialog.
template <size_t N> QString Patterns(const std::array<const char*, N>& extensions) {
    // No dot is added here: ".mid" becomes "*.mid". The patterns are joined by one blank, the form
    // Qt expects between the parentheses of a file filter.
    QStringList patterns;
    for (const char* ext : extensions)
        patterns << QString("*") + ext;
    return patterns.join(' ');
}

// The seek keys' step and the pan slider's detent around the centre.
constexpr qint64 SeekStepMs = 5000;
constexpr int PanCentre = 64;
// PanSliderChange tests for a distance smaller than this, so 61 to 67 snap to 64 while 60 and 68
// stay where they are.
constexpr int PanDetent = 4;
// Channel names longer than this many average characters are elided.
constexpr int CaptionCharacters = 26;
// The fields apply this long after the last change.
constexpr int FieldsSettleMs = 700;

// A theme icon, or the style's own where the theme has none. The style's
// icons are drawn for light themes; they are taken as shapes, their dark
// parts painted in the palette's button text colour and their light parts
// left out, so that they stand out in dark themes too.
QIcon ThemeIcon(const QWidget* w, const char* name, QStyle::StandardPixmap fallback) {
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    const QIcon shape = w->style()->standardIcon(fallback);
    const QColor ink = w->palette().color(QPalette::Active, QPalette::ButtonText);
    const qreal ratio = w->devicePixelRatioF();
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64}) {
        // ARGB32 keeps colour and opacity apart, so the loops below can read the true colour of a
        // half transparent pixel and write a new opacity without touching the ink colour.
        QImage image = shape.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        // How much ink each pixel takes: its opacity times its darkness,
        // scaled so that the darkest pixel is solid.
        std::vector<float> amount(size_t(image.width()) * size_t(image.height()));
        float most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Opaque black gives 1, opaque white 0, and a half transparent pixel of lightness
                // 0.5 gives 0.25. The whole picture has to be measured first, since the second
                // pass divides by the greatest amount found.
                const float a = float(c.alphaF() * (1.0 - c.lightnessF()));
                amount[size_t(y) * size_t(image.width()) + size_t(x)] = a;
                most = std::max(most, a);
            }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QColor c = ink;
                // If the darkest pixel measured 0.8, one of 0.4 gets opacity 0.5. A picture that
                // is all white or empty has a greatest amount of 0; it becomes fully transparent
                // instead of dividing by zero.
                c.setAlphaF(most > 0 ? amount[size_t(y) * size_t(image.width()) + size_t(x)] / most : 0);
                image.setPixelColor(x, y, c);
            }
        QPixmap pixmap = QPixmap::fromImage(image);
        // At a ratio of 2 the pixmap made for size 16 can be 32 pixels wide; with the ratio set,
        // Qt lays it out as 16 and draws it sharp.
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// ---------------------------------------------------------------- creation

TFormMidiGui::TFormMidiGui(const QStringList& args, QWidget* parent) : QMainWindow(parent), Args(args) {
    Exports = new TExportRunner(this);
    connect(Exports, &TExportRunner::StatusMessage, statusBar(), &QStatusBar::showMessage);
    setWindowTitle("Velmora");
    setAcceptDrops(true);

    CreateControls();
    CreateMenus();

    if (Args.size() >= 2)
        StatusPanels[3]->setText(Args[1]);
    std::vector<std::string> arguments;
    for (const QString& a : Args)
        arguments.push_back(S(a));
    // The saved SoundFont is put in force before the session starts. This call also creates
    // SoundStatus, which the status timer uses without a null test.
    StartSoundFontCheck();
    Session.Start(arguments, Song().MidiData);

    ShowPlay(true);
    ShowCycleButton(BitBtnSetCycleStartMark);
    BitBtnPlay->setEnabled(false);
    BitBtnStop->setEnabled(false);
    BitBtnSetCycleStartMark->setEnabled(false);
    BitBtnSetCycleEndMark->setEnabled(false);
    BitBtnContinue->setEnabled(false);
    ShowNoSong();
    FillSoundBankMenu();

    // Ticks arrive through the event loop, so none can run before this constructor is done,
    // although the timer is started here.
    Timer = new QTimer(this);
    Timer->setInterval(200);
    connect(Timer, &QTimer::timeout, this, &TFormMidiGui::TimerTimer);
    Timer->start();

    SetGui(this);
    SetSize();
}

// Takes back the pointer registered at the end of the constructor. A destructor's body runs before
// the child widgets are deleted, so nobody can reach a half destroyed window through it.
TFormMidiGui::~TFormMidiGui() { SetGui(nullptr); }

void TFormMidiGui::CreateControls() {
    Client = new QWidget(this);
    setCentralWidget(Client);
    auto* column = new QVBoxLayout(Client);

    // The channel strips, in a scroll area that takes the window's spare height.
    auto* strips = new QWidget;
    // Row 0 holds the hint for an empty window and row c holds channel c. The arrays of widgets
    // are indexed by channel number too, from 1 to MidiChannels.
    auto* grid = new QGridLayout(strips);
    LabelNoSong = new QLabel("Open a song (Ctrl+O) or drop a MIDI or MusicXML file here", strips);
    LabelNoSong->setAlignment(Qt::AlignCenter);
    LabelNoSong->setWordWrap(true);
    LabelNoSong->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(LabelNoSong, 0, 0, 1, 3);
    for (int c = 1; c <= MidiChannels; ++c) {
        auto* check = new QCheckBox(QString("Channel %1").arg(c), strips);
        // Set before the signal is connected, so building the row does not call StripChecked. The
        // drop-down and the pan slider below are also given their contents before they are
        // connected.
        check->setChecked(true);
        check->hide();
        // The filter passes key presses to KeyPress before the widget sees them, so the window's
        // single-letter keys work while the focus is in a strip.
        check->installEventFilter(this);
        check->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(check, &QCheckBox::toggled, this, [c](bool checked) { StripChecked(c, checked); });
        // The position arrives in the check box's own coordinates; StripContextMenu needs it in
        // screen coordinates.
        connect(check, &QWidget::customContextMenuRequested, this,
                [this, c, check](const QPoint& at) { StripContextMenu(c, check->mapToGlobal(at)); });
        CheckBoxes[c] = check;

        // The entries are all a user can choose: no edit field to type
        // other instruments into.
        auto* combo = new QComboBox(strips);
        FillInstrumentBox(combo);
        combo->hide();
        combo->installEventFilter(this);
        combo->setAccessibleName(QString("Instrument of channel %1").arg(c));
        connect(combo, &QComboBox::currentIndexChanged, this, [this, c] { ComboBoxChange(c); });
        ComboBoxes[c] = combo;

        auto* pan = new QSlider(Qt::Horizontal, strips);
        pan->setRange(0, 127);
        pan->setValue(PanCentre);
        pan->setTickPosition(QSlider::TicksBelow);
        pan->setTickInterval(PanCentre);
        pan->setToolTip("Set Panorama value Left <-> Right");
        pan->setAccessibleName(QString("Pan of channel %1").arg(c));
        pan->hide();
        pan->installEventFilter(this);
        connect(pan, &QSlider::valueChanged, this, [this, c] { PanSliderChange(c); });
        PanSliders[c] = pan;

        grid->addWidget(check, c, 0);
        grid->addWidget(combo, c, 1);
        grid->addWidget(pan, c, 2);
    }
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 2);
    // The empty row below the last channel takes all spare height, which keeps the strips together
    // at the top of the scroll area.
    grid->setRowStretch(MidiChannels + 1, 1);
    StripArea = new QScrollArea(Client);
    // The strips follow the width of the area, so no horizontal scroll bar is needed; only the
    // height scrolls.
    StripArea->setWidgetResizable(true);
    StripArea->setWidget(strips);
    StripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(StripArea, 1);

    // Tempo, transposition and the transport.
    auto* controls = new QHBoxLayout;
    const QString tempoHint = "Greater than 100 = fast, Less 100 =  slow";
    LabelTempo = new QLabel("&Tempo (%)", Client);
    LabelTempo->setToolTip(tempoHint);
    SpinTempoProcent = new QSpinBox(Client);
    SpinTempoProcent->setRange(int(MidiTempoPercentMin), int(MidiTempoPercentMax));
    SpinTempoProcent->setValue(100);
    SpinTempoProcent->setToolTip(tempoHint);
    LabelTempo->setBuddy(SpinTempoProcent);
    LabelTranspose = new QLabel("T&ranspose", Client);
    LabelTranspose->setToolTip("Number of halftones up or down");
    SpinTranspose = new QSpinBox(Client);
    SpinTranspose->setRange(-MidiTransposeLimit, MidiTransposeLimit);
    SpinTranspose->setValue(0);
    SpinTranspose->setToolTip("Number of halftones up or down");
    LabelTranspose->setBuddy(SpinTranspose);
    FieldsSettle = new QTimer(this);
    FieldsSettle->setSingleShot(true);
    FieldsSettle->setInterval(FieldsSettleMs);
    connect(FieldsSettle, &QTimer::timeout, this, &TFormMidiGui::ApplyFields);
    for (QSpinBox* field : {SpinTempoProcent, SpinTranspose}) {
        // The overload without an argument has to be picked. With start(int) the new field value
        // would be taken as the interval: a tempo of 120 would fire after 120 ms and change the
        // interval for good. As it is, each change restarts the full delay, so typing 1, 2, 0
        // applies once.
        connect(field, &QSpinBox::valueChanged, FieldsSettle, qOverload<>(&QTimer::start));
        // Enter or leaving the field applies the value at once; ApplyFields stops the timer, so
        // the same change is not applied a second time when the delay runs out.
        connect(field, &QSpinBox::editingFinished, this, &TFormMidiGui::ApplyFields);
    }
    BitBtnResetFields = new QToolButton(Client);
    BitBtnResetFields->setText("Reset");
    BitBtnResetFields->setToolTip("Tempo back to 100 % and no transposition");
    connect(BitBtnResetFields, &QToolButton::clicked, this, &TFormMidiGui::ResetFields);

    // Makes a button without an icon; SetTransportIcons gives the icons once all six exist. The
    // hint doubles as the accessible name because the buttons carry no text.
    auto button = [this](const char* hint, void (TFormMidiGui::*handler)()) {
        auto* b = new QToolButton(Client);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setFocusPolicy(Qt::TabFocus); // a click leaves the focus where it was
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    BitBtnPlay = button("Start Playing", &TFormMidiGui::BitBtnPlayClick);
    BitBtnPause = button("Pause Playing", &TFormMidiGui::BitBtnPauseClick);
    BitBtnStop = button("Stop Playing", &TFormMidiGui::BitBtnStopClick);
    BitBtnSetCycleStartMark = button("Press here for start mark of cycle", &TFormMidiGui::BitBtnSetCycleStartMarkClick);
    BitBtnSetCycleEndMark = button("Press here for end mark of cycle", &TFormMidiGui::BitBtnSetCycleEndMarkClick);
    BitBtnContinue = button("Continue - jump over end mark", &TFormMidiGui::BitBtnContinueClick);
    SetTransportIcons();
    for (QWidget* w :
         {static_cast<QWidget*>(BitBtnPlay), static_cast<QWidget*>(BitBtnPause), static_cast<QWidget*>(BitBtnStop),
          static_cast<QWidget*>(BitBtnSetCycleStartMark), static_cast<QWidget*>(BitBtnSetCycleEndMark),
          static_cast<QWidget*>(BitBtnContinue), static_cast<QWidget*>(BitBtnResetFields)})
        w->installEventFilter(this);
    controls->addWidget(LabelTempo);
    controls->addWidget(SpinTempoProcent);
    controls->addSpacing(fontMetrics().averageCharWidth() * 2);
    controls->addWidget(LabelTranspose);
    controls->addWidget(SpinTranspose);
    controls->addWidget(BitBtnResetFields);
    controls->addStretch(1);
    // Six buttons are laid out, but ShowCycleButton keeps one of the first three visible and
    // ShowPlay one of the last two, so the user sees three at a time.
    for (QToolButton* b :
         {BitBtnSetCycleStartMark, BitBtnSetCycleEndMark, BitBtnContinue, BitBtnStop, BitBtnPlay, BitBtnPause})
        controls->addWidget(b);
    column->addLayout(controls);

    // The seek bar between the time played and the song's length.
    auto* seek = new QHBoxLayout;
    LabelElapsed = new QLabel(SongTimeText(0), Client);
    LabelTotal = new QLabel(SongTimeText(0), Client);
    LabelElapsed->setToolTip("Time played");
    LabelTotal->setToolTip("Length of the song at this tempo");
    SeekBarMidi = new TSeekBar(Client);
    connect(SeekBarMidi, &TSeekBar::SeekRequested, this, &TFormMidiGui::SeekTo);
    seek->addWidget(LabelElapsed);
    seek->addWidget(SeekBarMidi, 1);
    seek->addWidget(LabelTotal);
    column->addLayout(seek);

    statusBar()->setToolTip("Status - Position - File");
    // Panel 0 shows the session's status, 1 the bar or event, 2 the song's standard and 3 the
    // file, which takes the spare width. SetStatusPanel uses the same numbers.
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(statusBar());
        statusBar()->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    StatusPanels[0]->setMinimumWidth(fontMetrics().averageCharWidth() * 10);
    StatusPanels[1]->setMinimumWidth(fontMetrics().averageCharWidth() * 11);
    // The file's format is the file name's hint, not a panel of its own;
    // the panel names the song's standard once a song is up.
    StatusPanels[2]->hide();
}

void TFormMidiGui::CreateMenus() {
    QMenu* app = menuBar()->addMenu("Ve&lmora");
    app->addAction("About Velmora", this, &TFormMidiGui::MenuItemVelmoraAboutClick);

    QMenu* file = menuBar()->addMenu("&File");
    MenuItemOpen = file->addAction("&Open…", this, &TFormMidiGui::MenuItemOpenClick);
    MenuItemOpen->setShortcut(QKeySequence::Open);
    CreateQueueFileMenu(file);
    file->addSeparator();
    // The song's data is looked up when the entry is chosen, not when the menu is built, so the
    // export gets the song that is loaded then.
    MenuItemExportMidi =
        file->addAction("Export &MIDI…", this, [this] { Exports->ExportMidiInteractively(Song().MidiData); });
    MenuItemExportAudio =
        file->addAction("Export &Audio…", this, [this] { Exports->ExportAudioInteractively(Song().MidiData); });
    MenuItemExportMidi->setEnabled(false);
    MenuItemExportAudio->setEnabled(false);
    file->addSeparator();
    MenuItemQuit = file->addAction("&Quit", this, &TFormMidiGui::Quit);
    MenuItemQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu("&View");
    connect(view, &QMenu::aboutToShow, this, &TFormMidiGui::MenuViewClick);
    MenuItemMidiMixer = view->addAction("&Mixer", this, &TFormMidiGui::MenuItemMidiMixerClick);
    MenuItemMidiMixer->setShortcut(QKeySequence(Qt::Key_M));
    MenuItemMidiMixer->setCheckable(true);
    MenuItemMidiMixer->setEnabled(false);
    MenuItemText = view->addAction("&Text", this, &TFormMidiGui::MenuItemTextClick);
    MenuItemText->setShortcut(QKeySequence(Qt::Key_T));
    MenuItemText->setVisible(false);
    MenuItemShowMainWindow = view->addAction("Show Main &Window", this, [this] { show(); });
    view->addAction(CreateQueueDock());

    // The transport's keys work in every window of the program, wherever the
    // focus is (Keys.h).
    QMenu* playback = menuBar()->addMenu("&Playback");
    // Each entry starts disabled. ShowTime enables play, stop and the seek entries, and TimerTimer
    // enables the previous and next songs, so a new entry needs a place in one of them as well.
    const auto command = [this, playback](const QString& text, const QKeySequence& key, auto handler) {
        QAction* a = playback->addAction(text, this, handler);
        a->setShortcut(key);
        a->setEnabled(false);
        return a;
    };
    MenuItemPlayPause = command("&Play/Pause", QKeySequence(Qt::Key_Space), [this] { PlayPause(); });
    MenuItemStop = command("&Stop", QKeySequence(), [this] { BitBtnStopClick(); });
    MenuItemToStart = command("To S&tart", QKeySequence(Qt::Key_Home), [this] { SeekTo(0); });
    MenuItemBack = command("&Back 5 s", QKeySequence(Qt::Key_Left), [this] { SeekBy(-SeekStepMs); });
    MenuItemForward = command("&Forward 5 s", QKeySequence(Qt::Key_Right), [this] { SeekBy(SeekStepMs); });
    playback->addSeparator();
    MenuItemPreviousSong = command("P&revious Song", QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { PreviousSong(); });
    MenuItemNextSong = command("&Next Song", QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { NextSong(); });
    Keys = new TWindowKeys(this);
    TWindowKeys::ShareWithEveryWindow({MenuItemPlayPause, MenuItemToStart, MenuItemBack, MenuItemForward,
                                       MenuItemPreviousSong, MenuItemNextSong, MenuItemQuit, MenuItemMidiMixer});

    QMenu* options = menuBar()->addMenu("&Options");
    // A checkable action: a click toggles its check mark, nothing more.
    MenuItemAutoPlay = options->addAction("&Auto Play");
    MenuItemAutoPlay->setCheckable(true);
    MenuItemAutoPlay->setEnabled(false);
    // The toggled signal also comes when AfterSongLoaded sets the tick from the song's options, so
    // WindowSettings follows both the user and the file.
    connect(MenuItemAutoPlay, &QAction::toggled, this, [](bool checked) { WindowSettings.AutoPlay = checked; });
    MenuItemMidiSelect = options->addMenu("&SoundFont");
    for (int n = 1; n <= SoundBankMenuEntries; ++n) {
        QAction* entry =
            MenuItemMidiSelect->addAction(n <= 9 ? QString("Select &%1").arg(n) : QString("Select %1").arg(n));
        entry->setCheckable(true);
        // The triggered signal comes from a user's choice and not from setChecked, so ticking the
        // bank in use from FillSoundBankMenu or AfterSongLoaded does not select a bank again.
        connect(entry, &QAction::triggered, this, [this, n] { MenuItemMidiSelectClick(n); });
        MenuItemMidiSelects[n] = entry;
    }
    MenuItemMidiSelect->addSeparator();
    MenuItemSystemSoundFont =
        MenuItemMidiSelect->addAction(QString(), this, &TFormMidiGui::MenuItemSystemSoundFontClick);
    MenuItemMidiSelect->addAction("&Choose File…", this, &TFormMidiGui::MenuItemChooseSoundFontClick);

    // The song's standard, kept with the song's options.
    QMenu* standards = options->addMenu("Song's S&tandard");
    // The group is exclusive: ticking one standard unticks the one before.
    auto* standardGroup = new QActionGroup(standards);
    // The index of a name is the value passed to ChooseSongStandard and compared with
    // MidiStandardChoice in ShowSongStandard, so the order of the names must not change on its
    // own.
    const char* const standardNames[5] = {"As &Detected", "G&M", "GM&2", "G&S", "&XG"};
    for (int k = 0; k < 5; ++k) {
        QAction* entry = standards->addAction(standardNames[k]);
        entry->setCheckable(true);
        standardGroup->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, k] {
            ChooseSongStandard(k);
            ShowSongStandard();
        });
        MenuItemStandards[k] = entry;
    }
    MenuItemStandards[0]->setChecked(true);

    QMenu* help = menuBar()->addMenu("&Help");
    MenuItemManual = help->addAction("Manual", this, &TFormMidiGui::MenuItemManualClick);
    MenuItemManual->setShortcut(QKeySequence(Qt::Key_F1));
}

void TFormMidiGui::FillSoundBankMenu() {
    FindSoundBanks();
    // The default bank (the chosen file, else the system's SoundFont) and
    // the bank folder's files, the one in use ticked.
    for (int n = 1; n <= SoundBankMenuEntries; ++n) {
        // Entry n stands for MidiSelect n - 1, and from entry 2 on for SoundBankNames[n - 2]. With
        // MidiSelectMax at 4, entries 1 to 4 are visible and the last three carry names 0 to 2; a
        // MidiSelect of 2 ticks entry 3. Entry 1 stays visible even when the folder holds no
        // banks.
        MenuItemMidiSelects[n]->setVisible(n == 1 || n <= MidiSelectMax);
        MenuItemMidiSelects[n]->setChecked(n == MidiSelect + 1);
        if (n >= 2 && n <= MidiSelectMax)
            MenuItemMidiSelects[n]->setText(Q(SoundBankNames[size_t(n - 2)]).replace('&', "&&"));
    }
    // A single & in a menu text marks the access key and is not drawn, so those in a file's name
    // are doubled.
    MenuItemMidiSelects[1]->setText(Q(DefaultBankCaption()).replace('&', "&&"));
    // A chosen file can be given up for the system's SoundFont.
    const QString system = Q(SystemSoundFontCaption());
    MenuItemSystemSoundFont->setText("Back to the &System SoundFont (" + QString(system).replace('&', "&&") + ")");
    // Offered only while a chosen file is in force and there is a system SoundFont to go back to.
    MenuItemSystemSoundFont->setVisible(!ChosenSoundFontCaption().empty() && !system.isEmpty());
}

void TFormMidiGui::SwitchDefaultBankNow() { ShowChange(Session.SwitchDefaultBankNow()); }

// The choice is forgotten before the switch, so that the switch no longer finds it. The menu is
// filled last because its captions are read from the state the other steps leave behind.
void TFormMidiGui::MenuItemSystemSoundFontClick() {
    ForgetChosenSoundFont();
    SwitchDefaultBankNow();
    RemoveAppSetting("SoundFont");
    FillSoundBankMenu();
}

void TFormMidiGui::MenuItemChooseSoundFontClick() {
    const QString current = Q(AppSetting("SoundFont"));
    const QString path =
        QFileDialog::getOpenFileName(this, "Choose SoundFont", current, "SoundFonts (*.sf2 *.sf3);;All files (*)");
    // Cancelling the dialog gives an empty path and ends here without a word; the warning is for a
    // file that UseSoundFontFile turned down.
    if (!path.isEmpty() && !UseSoundFontFile(path))
        ShowWarning(this, "SoundFont",
                    "\"" + QFileInfo(path).fileName() + "\" is not a SoundFont that Velmora can play.");
}

// A refused file returns false before anything else happens, so the playing bank, the stored
// setting and the menu stay as they were. The path is stored only after it was accepted.
bool TFormMidiGui::UseSoundFontFile(const QString& path) {
    if (!UseChosenSoundFont(S(path)))
        return false;
    // (A song that plays does so silently, most likely: the choice answers a
    // missing SoundFont.)
    SwitchDefaultBankNow();
    SetAppSetting("SoundFont", S(path));
    FillSoundBankMenu();
    // The box exists only if StartSoundFontCheck had to show it. It complains about a missing
    // SoundFont, which no longer holds once a file was accepted.
    if (NoSoundFontBox)
        NoSoundFontBox->hide();
    return true;
}

void TFormMidiGui::StartSoundFontCheck() {
    UseChosenSoundFont(AppSetting("SoundFont"));
    // The status timer says in it when the synthesizer plays silently.
    SoundStatus = new QLabel(statusBar());
    SoundStatus->hide();
    statusBar()->addPermanentWidget(SoundStatus);
    const QString missing = Q(MissingSoundFontReport());
    if (missing.isEmpty())
        return;
    // Shown once the window is up; an unattended run (-T, -C) has only its
    // standard error.
    QTimer::singleShot(0, this, [this, missing] {
        // The flags are read when the event loop runs, by which time the constructor has passed
        // the command line to Session.Start.
        if (MidiTest || CloseAfterPlaying)
            return;
        NoSoundFontBox = new QMessageBox(QMessageBox::Warning, "No SoundFont", missing, QMessageBox::Close, this);
        NoSoundFontBox->setInformativeText("A General MIDI SoundFont holds the instruments Velmora plays with. "
                                           "On Debian and Ubuntu: sudo apt install fluid-soundfont-gm");
        QPushButton* choose = NoSoundFontBox->addButton("Choose SoundFont…", QMessageBox::ActionRole);
        connect(choose, &QPushButton::clicked, this, &TFormMidiGui::MenuItemChooseSoundFontClick);
        // The box does not block the window, so a song can be opened while it is still showing.
        NoSoundFontBox->setWindowModality(Qt::NonModal);
        ShowAbove(NoSoundFontBox, this);
    });
}

// ---------------------------------------------------------------- the core's window interface

void TFormMidiGui::SetCaption(const std::string& text) {
    // The song's name, then the program's, as desktop applications show it;
    // a song that names itself nothing goes by its file's name.
    const std::string name = text.empty() ? ExtractFileName(FileName) : text;
    const QString title = name.empty() ? QString("Velmora") : Q(name) + " — Velmora";
    setWindowTitle(title);
    if (FormText)
        FormText->SetSongName(Q(name));
}

void TFormMidiGui::HideLyricsWindow() {
    if (FormText)
        FormText->hide();
}

void TFormMidiGui::SetStatusPanel(int panel, const std::string& text) {
    // Numbers outside 0 to 3 are ignored.
    if (panel < 0 || panel >= 4)
        return;
    StatusPanels[panel]->setText(Q(text));
    // Panel 2 is hidden until a song is up, and ShowSongStandard then puts the standard's name in
    // it. The text given here lives on as the hint of panel 3.
    if (panel == 2)
        StatusPanels[3]->setToolTip(Q(text));
}

void TFormMidiGui::SetTextMenuItemVisible(bool visible) { MenuItemText->setVisible(visible); }

void TFormMidiGui::ShowMessage(const std::string& caption, const std::string& text) {
    if (FormMessage)
        FormMessage->ErrorMessage(Q(caption), Q(text));
}

void TFormMidiGui::MessageBox(const std::string& caption, const std::string& text) {
    ShowWarning(this, Q(caption), Q(text));
}

// ---------------------------------------------------------------- after a load

void TFormMidiGui::ShowStrip(int c) {
    // Copies one channel's state from ChannelStrips to its row of widgets. It never writes to the
    // strip, so it can be called after any change to the shared state.
    const TChannelStrip& strip = ChannelStrips[c];
    // Without the blockers the setters below would call StripChecked, ComboBoxChange and
    // PanSliderChange as if the user had moved the controls. They hold until the method returns.
    QSignalBlocker blockCheck(CheckBoxes[c]);
    QSignalBlocker blockBox(ComboBoxes[c]);
    QSignalBlocker blockPan(PanSliders[c]);
    CheckBoxes[c]->setChecked(strip.Checked);
    // A long name is elided; the hint gives it whole.
    const QString caption = Q(strip.Caption);
    const QFontMetrics metrics(CheckBoxes[c]->font());
    // What the song starts the channel with follows the name: its bank, a drum part.
    const std::string start = StripStartText(c);
    const QString suffix = start.empty() ? QString() : " [" + Q(start) + "]";
    // Only the name is shortened. The suffix is added afterwards, so a bank or drum note stays
    // readable behind a long name.
    CheckBoxes[c]->setText(metrics.elidedText(caption, Qt::ElideRight, metrics.averageCharWidth() * CaptionCharacters) +
                           suffix);
    // A row that reads just "Channel 3" with no suffix gets no hint, as the hint would only repeat
    // it.
    CheckBoxes[c]->setToolTip(strip.Caption == "Channel " + IntToStr(c) && start.empty() ? QString()
                                                                                         : caption + suffix);
    for (QWidget* w : {static_cast<QWidget*>(CheckBoxes[c]), static_cast<QWidget*>(ComboBoxes[c]),
                       static_cast<QWidget*>(PanSliders[c])})
        w->setVisible(strip.Shown);
    CheckBoxes[c]->setEnabled(strip.Enabled);
    ComboBoxes[c]->setEnabled(strip.Enabled);
    ShowStripEntry(ComboBoxes[c], strip.Entry);
    ShowOriginalInstrument(ComboBoxes[c], c);
    // Every channel that plays can be panned, from the song's pan or the centre.
    PanSliders[c]->setEnabled(strip.Enabled || strip.PanEnabled);
    PanSliders[c]->setValue(strip.Pan);
}

void TFormMidiGui::ShowLoadedSong() {
    // Resets the transport to its stopped look for the song just loaded. ShowChange calls it
    // before AfterSongLoaded and ShowPlayState, which put the song's options and the play state on
    // top.
    ShowCycleButton(BitBtnSetCycleStartMark);
    ShowPlay(true);
    BitBtnPlay->setEnabled(SongIsUp());
    BitBtnStop->setEnabled(false);
    {
        // Setting the fields must not start the settling timer, which would send the song's own
        // values back as a user's change.
        QSignalBlocker blockTempo(SpinTempoProcent);
        QSignalBlocker blockTranspose(SpinTranspose);
        SpinTempoProcent->setValue(int(MidiTempoProcent.load()));
        SpinTranspose->setValue(MidiTranspose.load());
    }
    // Drops a change that was still settling when the load came; it was meant for the song before.
    FieldsSettle->stop();
    ShowSongStandard();
    if (!SongIsUp())
        ShowNoSong();
    else
        LabelNoSong->hide();
    ShowTime();
    // Comes after the strips were shown or hidden, because the window's height is worked out from
    // the visible ones.
    SetSize();
}

// Redraws strips, panel and menu ticks together from the current song, so it serves after a load
// as well as after a choice in the menu.
void TFormMidiGui::ShowSongStandard() {
    for (int c = 1; c <= MidiChannels; ++c)
        ShowStrip(c);
    StatusPanels[2]->setText(Q(StandardPanelText()));
    StatusPanels[2]->setToolTip(Q(StandardPanelHint()));
    StatusPanels[2]->setVisible(SongIsUp());
    for (int k = 0; k < 5; ++k)
        MenuItemStandards[k]->setChecked(k == Song().MidiStandardChoice);
}

// Puts the window in its empty state. What it disables here has to be enabled elsewhere: the cycle
// buttons, the exports, the mixer and auto play by AfterSongLoaded, and the play button by
// ShowLoadedSong.
void TFormMidiGui::ShowNoSong() {
    setWindowTitle("Velmora");
    if (FormText)
        FormText->SetSongName(QString());
    LabelNoSong->show();
    BitBtnPlay->setEnabled(false);
    BitBtnStop->setEnabled(false);
    for (QToolButton* b : {BitBtnSetCycleStartMark, BitBtnSetCycleEndMark, BitBtnContinue})
        b->setEnabled(false);
    for (QAction* a : {MenuItemExportMidi, MenuItemExportAudio, MenuItemMidiMixer, MenuItemAutoPlay})
        if (a)
            a->setEnabled(false);
    for (int i : {1, 2, 3})
        StatusPanels[i]->clear();
    StatusPanels[2]->hide();
    StatusPanels[3]->setToolTip(QString());
    if (MenuItemText)
        MenuItemText->setVisible(false);
}

// Applies the options opened with a song, or picks a place for the window when there are no valid
// ones, and then enables the commands that need a song.
void TFormMidiGui::AfterSongLoaded(const TSongOptionsOpened& options) {
    if (!options.Valid) {
        if (!options.FileExists) {
            // Without an options file the window goes to a twentieth of the primary screen: 96, 54
            // on one of 1920 by 1080. If options exist but are not valid, it stays where it is, as
            // far as that can be reached.
            const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
            move(screen.width() / 20, screen.height() / 20);
        }
        PlaceWindowOnScreen(x(), y());
    } else {
        const TOptionsRead& read = options.Read;
        ShowSongStandard();
        MenuItemAutoPlay->setChecked(read.AutoPlay);
        if (read.SoundBank)
            for (int n = 1; n <= SoundBankMenuEntries; ++n)
                MenuItemMidiSelects[n]->setChecked(n == MidiSelect + 1);
        // These values come from the song's options, so showing them must not start the settling
        // timer.
        QSignalBlocker blockTempo(SpinTempoProcent);
        QSignalBlocker blockTranspose(SpinTranspose);
        SpinTempoProcent->setValue(read.TempoPercent);
        SpinTranspose->setValue(read.Transpose);
        int left = x(), top = y();
        // The stored position counts once, for a song the program was started with. The flag is
        // cleared here, so songs opened later leave the window where the user has it.
        if (StartingWithParam) {
            left = read.Left;
            top = read.Top;
            StartingWithParam = false;
        }
        PlaceWindowOnScreen(left, top);
    }
    BitBtnSetCycleStartMark->setEnabled(true);
    BitBtnSetCycleEndMark->setEnabled(true);
    BitBtnContinue->setEnabled(true);
    ShowCycleButton(BitBtnSetCycleStartMark);
    MenuItemMidiMixer->setEnabled(true);
    MenuItemAutoPlay->setEnabled(true);
    MenuItemExportMidi->setEnabled(true);
    MenuItemExportAudio->setEnabled(true);
    if (!Args.isEmpty()) {
        show();
        raise();
        activateWindow();
    }
}

void TFormMidiGui::PlaceWindowOnScreen(int left, int top) {
    // The window counts as reachable when its top-left corner lies in the
    // upper-left nine tenths of some monitor.
    for (QScreen* screen : QApplication::screens()) {
        // On a 1920 by 1080 monitor at 0, 0 the corner may lie at 0 to 1727 across and 0 to 971
        // down. A place stored for a monitor that is no longer attached fails on every screen and
        // reaches the fallback.
        const QRect g = screen->geometry();
        if (left >= g.left() && left < g.left() + g.width() * 9 / 10 && top >= g.top() &&
            top < g.top() + g.height() * 9 / 10) {
            move(left, top);
            KeepOnScreen();
            return;
        }
    }
    // With no screen at all the rectangle is empty and the window goes to 0, 0.
    const QRect first = QApplication::screens().isEmpty() ? QRect() : QApplication::screens().first()->geometry();
    move(first.width() / 20, first.height() / 20);
    KeepOnScreen();
}

// SaveOptions, Quit and closeEvent call this before they turn to the session, so WindowSettings
// holds the window's latest state by then.
void TFormMidiGui::KeepWindowSettings() { WindowSettings = {MenuItemAutoPlay->isChecked(), x(), y()}; }

void TFormMidiGui::SaveOptions() {
    KeepWindowSettings();
    ShowSaveError(Session.SaveOptions());
}

// An empty text means that nothing went wrong. ShowChange passes the error of each change through
// here without testing it first.
void TFormMidiGui::ShowSaveError(const std::string& error) {
    if (error.empty())
        return;
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    // Someone at the window is told there too; an unattended run only on
    // standard error.
    if (isVisible() && !MidiTest && !CloseAfterPlaying)
        MessageBox("Options", error);
}

void TFormMidiGui::MenuItemMidiSelectClick(int n) {
    if (n < 1 || n > SoundBankMenuEntries)
        return;
    // A click toggles a checkable entry, so choosing the ticked one again would leave no tick at
    // all. Setting all entries puts exactly the chosen one back.
    for (int k = 1; k <= SoundBankMenuEntries; ++k)
        MenuItemMidiSelects[k]->setChecked(k == n);
    UseSoundBank(n);
}

void TFormMidiGui::MenuItemVelmoraAboutClick() { ShowAboutDialog(this); }

// ---------------------------------------------------------------- status timer

void TFormMidiGui::TimerTimer() {
    // The session does its periodic work here and is told whether an export is running. The rest
    // of the method only refreshes widgets, and is skipped when the session reports Held or the
    // program is ending.
    const TSessionChange change = Session.Tick(Exports->Running());
    ShowChange(change);
    if (change.Held || change.ExitCode >= 0)
        return;
    // The channel strip: the hints and the song's pan in force.
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        ComboBoxes[ch]->setToolTip(Q(StripEntryHint(ch)));
        ShowOriginalInstrument(ComboBoxes[ch], ch); // the song's program in force
        // A slider the user is holding is left alone, or the song's pan would pull it from under
        // the mouse.
        if (!PanSliders[ch]->isSliderDown() && PanSliders[ch]->value() != ChannelStrips[ch].Pan) {
            QSignalBlocker block(PanSliders[ch]); // the song's pan, not the user's
            PanSliders[ch]->setValue(ChannelStrips[ch].Pan);
        }
    }
    // Time and position.
    ShowTime();
    if (SongIsUp())
        StatusPanels[1]->setText(Song().MidiXmlFile ? QString("Bar %1").arg(SongPlace().Bar)
                                                    : QString("Event %1").arg(SongPlace().Event));
    // Menu items.
    MenuItemShowMainWindow->setEnabled(isHidden());
    // The bank entries can be chosen only in these two states, so they are disabled while the
    // system is in any other.
    const TSystemState now = GetSystemState();
    for (int n = 1; n <= SoundBankMenuEntries; ++n)
        MenuItemMidiSelects[n]->setEnabled(now == MidiUp || now == MidiFinished);
    MenuItemPreviousSong->setEnabled(HasPreviousSong());
    MenuItemNextSong->setEnabled(HasNextSong());
    // No audio output, or no SoundFont.
    const QString silence = Q(SynthSilenceReport());
    SoundStatus->setText(silence);
    // A SoundFont that is found but does not load (a damaged file) is named.
    const std::string found = silence == "No SoundFont" ? BankInUse() : "";
    SoundStatus->setToolTip(silence.isEmpty() ? QString()
                            : found.empty()
                                ? silence + ": the song plays silently"
                                : "The SoundFont \"" + Q(found) + "\" could not be loaded: the song plays silently");
    SoundStatus->setVisible(!silence.isEmpty());
}

// Shows everything one session call changed. The order matters: reports first, then the song and
// its options, then the play state laid over them, then the signals, and the end of the program
// last.
void TFormMidiGui::ShowChange(const TSessionChange& change) {
    // The reports below are shown through FormMessage, so its Create is called before the first of
    // them.
    if (change.LoadAsked && FormMessage)
        FormMessage->Create();
    for (const TSessionNote& note : change.Reports)
        ShowMessage(note.Caption, note.Text);
    for (const TSessionNote& note : change.Boxes)
        MessageBox(note.Caption, note.Text);
    if (change.SongShown) {
        // Sets the defaults for the song; AfterSongLoaded then overrides tempo, transposition and
        // position from its options, and ShowNoSong clears the window again after an empty start.
        ShowLoadedSong();
        if (change.SongUp)
            AfterSongLoaded(change.Load.Options);
        if (change.EmptyStart) {
            ShowNoSong();
            // A song named on the command line that is not there: nothing
            // else reports it.
            if (!change.Load.Failure.empty())
                ShowMessage("Error Message", change.Load.Failure);
        }
        // Started with a song that did not load: the window is where the
        // user opens the next one.
        if (isHidden())
            show();
    }
    if (!change.RememberSong.empty()) {
        // The list is read again just before adding, so an entry removed or a list cleared in the
        // meantime does not come back.
        TRecentSongs recent = ReadRecentSongs();
        recent.Add(change.RememberSong);
        KeepRecentSongs(recent);
    }
    // Has to follow ShowLoadedSong, which shows the play button and disables stop. A song that
    // starts by itself after loading would otherwise look stopped.
    ShowPlayState(change.Play);
    if (!change.Status.empty())
        StatusPanels[0]->setText(Q(change.Status));
    if (change.QueueChanged)
        ShowQueue();
    // The signals go out after the widgets were updated, so a receiver that asks the window finds
    // the new state.
    if (change.SongChanged)
        emit SongChanged();
    if (change.PlaybackChanged)
        emit PlaybackChanged();
    if (change.Seeked) {
        ShowTime();
        emit Seeked(change.SeekedMs);
    }
    ShowSaveError(change.SaveError);
    // A negative code means that the program goes on. From 0 up it is the exit code; the timer is
    // stopped before ProgramEnds is emitted so that no further tick reaches the session.
    if (change.ExitCode >= 0) {
        if (!change.EndLine.empty())
            std::fprintf(stderr, "velmora: %s\n", change.EndLine.c_str());
        Timer->stop();
        emit ProgramEnds(change.ExitCode);
    }
}

void TFormMidiGui::ShowPlayState(TPlayShown shown) {
    switch (shown) {
    case TPlayShown::Unchanged: return;
    case TPlayShown::Playing:
        ShowPlay(false);
        BitBtnStop->setEnabled(true);
        return;
    case TPlayShown::Paused:
        ShowPlay(true);
        BitBtnStop->setEnabled(true);
        return;
    case TPlayShown::Stopped: {
        // Asked before the button is disabled, because Qt takes the focus from a disabled widget.
        // ShowPlay comes first so that the play button is visible when it receives the focus.
        const bool focused = BitBtnStop->hasFocus();
        ShowPlay(true);
        ShowCycleButton(BitBtnSetCycleStartMark);
        BitBtnStop->setEnabled(false);
        if (focused)
            BitBtnPlay->setFocus();
        ShowTime();
        return;
    }
    // Unlike a stop, the end of a song leaves the stop button and the cycle buttons as they are.
    case TPlayShown::Ended: ShowPlay(true); return;
    }
}

void TFormMidiGui::ShowTime() {
    const bool up = SongIsUp();
    // Without a song the length is 0 and the seek bar and its menu entries are disabled.
    const qint64 total = up ? SongTotalMs() : 0;
    SeekBarMidi->setEnabled(up);
    SeekBarMidi->SetTotal(total);
    const TSongPlace place = SongPlace();
    SeekBarMidi->SetPosition(place.ElapsedMs);
    SeekBarMidi->SetLoop(place.LoopStartMs, place.LoopEndMs);
    // Taken from the bar and not from place, so the label and the bar agree even when the bar
    // shows something other than the value it was just given.
    LabelElapsed->setText(SongTimeText(SeekBarMidi->Position()));
    LabelTotal->setText(SongTimeText(total));
    MenuItemPlayPause->setEnabled(up);
    // Stop has no state of its own in the menu; it copies the button's, which ShowPlayState
    // decides.
    MenuItemStop->setEnabled(BitBtnStop->isEnabled());
    for (QAction* a : {MenuItemToStart, MenuItemBack, MenuItemForward})
        a->setEnabled(up);
}

// ---------------------------------------------------------------- transport

void TFormMidiGui::SetTransportIcons() {
    // ThemeIcon can paint the palette's colour into the pixels, so such an icon does not follow a
    // new palette by itself. changeEvent calls this again for that reason.
    BitBtnPlay->setIcon(ThemeIcon(this, "media-playback-start", QStyle::SP_MediaPlay));
    BitBtnPause->setIcon(ThemeIcon(this, "media-playback-pause", QStyle::SP_MediaPause));
    BitBtnStop->setIcon(ThemeIcon(this, "media-playback-stop", QStyle::SP_MediaStop));
    BitBtnSetCycleStartMark->setIcon(ThemeIcon(this, "go-down", QStyle::SP_ArrowDown));
    BitBtnSetCycleEndMark->setIcon(ThemeIcon(this, "media-playlist-repeat", QStyle::SP_BrowserReload));
    BitBtnContinue->setIcon(ThemeIcon(this, "media-seek-forward", QStyle::SP_MediaSeekForward));
}

// Such an event can come while the window is still being built. The test of BitBtnPlay skips it
// then, which requires the pointer to be null until CreateControls sets it.
void TFormMidiGui::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Another palette or style (a dark theme): the icons follow its colours.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && BitBtnPlay)
        SetTransportIcons();
}

void TFormMidiGui::ShowPlay(bool play) {
    // The focus goes with the button that replaces the focused one, so the
    // next Space or Enter acts on it.
    const bool focused = BitBtnPlay->hasFocus() || BitBtnPause->hasFocus();
    // Hiding the focused button makes Qt move the focus elsewhere, so the question above has to
    // come before the two calls.
    BitBtnPlay->setVisible(play);
    BitBtnPause->setVisible(!play);
    if (focused)
        (play ? BitBtnPlay : BitBtnPause)->setFocus();
}

// The three cycle buttons share one place and take turns: start mark, end mark, continue, and
// start mark again. Each click handler shows the next one, and a stop or a newly loaded song goes
// back to the first.
void TFormMidiGui::ShowCycleButton(QToolButton* shown) {
    const bool focused =
        BitBtnSetCycleStartMark->hasFocus() || BitBtnSetCycleEndMark->hasFocus() || BitBtnContinue->hasFocus();
    for (QToolButton* b : {BitBtnSetCycleStartMark, BitBtnSetCycleEndMark, BitBtnContinue})
        b->setVisible(b == shown);
    if (focused)
        shown->setFocus();
}

void TFormMidiGui::PlayPause() { ShowChange(Session.PlayPause()); }

void TFormMidiGui::BitBtnPlayClick() { ShowChange(Session.Play()); }

void TFormMidiGui::BitBtnPauseClick() { ShowChange(Session.Pause()); }

void TFormMidiGui::BitBtnStopClick() { ShowChange(Session.Stop()); }

void TFormMidiGui::SeekTo(qint64 ms) { ShowChange(Session.SeekTo(ms)); }

void TFormMidiGui::SeekBy(qint64 ms) { ShowChange(Session.SeekBy(ms)); }

void TFormMidiGui::BitBtnSetCycleStartMarkClick() {
    ShowCycleButton(BitBtnSetCycleEndMark);
    CycleSetStartMark();
}

void TFormMidiGui::BitBtnSetCycleEndMarkClick() {
    ShowCycleButton(BitBtnContinue);
    CycleSetEndMark();
}

void TFormMidiGui::BitBtnContinueClick() {
    ShowCycleButton(BitBtnSetCycleStartMark);
    CycleContinue();
}

void TFormMidiGui::ApplyFields() {
    // When called by editingFinished or the reset button, a delay may still be running; without
    // this the same values would be applied again when it ends.
    FieldsSettle->stop();
    SetTempoPercent(SpinTempoProcent->value());
    // This method serves both fields, so a change of tempo alone arrives here too. The test keeps
    // it from setting the same transposition again.
    if (SpinTranspose->value() != MidiTranspose.load())
        SetTranspose(SpinTranspose->value());
}

void TFormMidiGui::ResetFields() {
    // With the signals blocked the two fields do not start the delay, and both values take effect
    // together in the single call below.
    QSignalBlocker blockTempo(SpinTempoProcent);
    QSignalBlocker blockTranspose(SpinTranspose);
    SpinTempoProcent->setValue(100);
    SpinTranspose->setValue(0);
    ApplyFields();
}

void TFormMidiGui::PanSliderChange(int ch) {
    QSlider* pan = PanSliders[ch];
    // The centre holds the slider when a drag comes near it (keys and the
    // wheel move it step by step, away from the centre too).
    if (pan->isSliderDown() && pan->value() != PanCentre && std::abs(pan->value() - PanCentre) < PanDetent) {
        // Dragged to 66, the slider is set to 64, which emits valueChanged and enters this method
        // again. That inner call passes 64 on to StripPanMoved, so this one returns without
        // reporting 66.
        pan->setValue(PanCentre);
        return;
    }
    StripPanMoved(ch, pan->value(), Song().MidiData);
}

void TFormMidiGui::StripContextMenu(int c, const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QString("Solo (mute all other channels)"), this, [this, c] {
        StripSolo(c);
        // Solo affects the other channels as well, so all rows are redrawn and not just the one
        // clicked.
        for (int k = 1; k <= MidiChannels; ++k)
            ShowStrip(k);
    });
    QAction* unsolo = menu.addAction("Unsolo", this, [this] {
        StripUnsolo();
        for (int k = 1; k <= MidiChannels; ++k)
            ShowStrip(k);
    });
    unsolo->setEnabled(ChannelStripsSoloed);
    // Blocks until the menu closes. The menu can therefore live on the stack, and its handlers run
    // before it is destroyed.
    menu.exec(at);
}

void TFormMidiGui::ComboBoxChange(int ch) {
    ChooseStripEntry(ch, ChosenStripEntry(ComboBoxes[ch]));
    // The hint is read after the choice was stored, so it describes the new entry without waiting
    // for the next tick.
    ComboBoxes[ch]->setToolTip(Q(StripEntryHint(ch)));
}

// ---------------------------------------------------------------- layout

void TFormMidiGui::SetSize() {
    int L = 4;
    // Looks for the highest channel shown, from the top down: with 1, 2 and 10 shown the result is
    // 10, and with none it stays 4. isHidden tells the row's own state, whereas isVisible would be
    // false for every row until the window itself is shown.
    for (int ch = MidiChannels; ch >= 1; --ch)
        if (!CheckBoxes[ch]->isHidden()) {
            L = ch;
            break;
        }
    MidiNumberOfChannels = L;
    // The window grows to show the song's strips, within the screen; what
    // does not fit scrolls, and the transport stays in view.
    Client->layout()->activate();
    const QWidget* strips = StripArea->widget();
    // What the window needs apart from the scroll area. If the window's hint is 400 and the area's
    // 200, the rest is 200; strips of 500 with a frame of 1 then ask for 702.
    const int rest = sizeHint().height() - StripArea->sizeHint().height();
    const int wanted = rest + strips->sizeHint().height() + 2 * StripArea->frameWidth();
    // The width never shrinks for a new song: it grows if the contents need it and is cut off at
    // the screen's usable width.
    int wantedWidth = std::max(width(), sizeHint().width());
    if (const QScreen* s = screen())
        wantedWidth = std::min(wantedWidth, s->availableGeometry().width());
    resize(wantedWidth, std::max(wanted, minimumSizeHint().height()));
    KeepOnScreen(); // the height, within the screen
}

void TFormMidiGui::KeepOnScreen() {
    const QScreen* s = screen();
    if (!s)
        return;
    // The window ends above the screen's bottom, so the transport, the seek
    // bar and the status bar stay in view; the strips scroll instead.
    const QRect available = s->availableGeometry();
    // The height of the title bar and borders, which resize does not count but which take up
    // screen all the same.
    const int frame = std::max(0, frameGeometry().height() - height());
    // QRect's bottom is the last row inside, hence the + 1. With a usable area from 0 to 1039, the
    // window at 100 and a frame of 30, the room is 1040 - 100 - 30 = 910.
    const int room = available.bottom() + 1 - std::max(y(), available.top()) - frame;
    // This only ever shrinks the window, and not below its minimum height, even if that is more
    // than the room.
    if (height() > room)
        resize(width(), std::max(room, minimumSizeHint().height()));
}

// ---------------------------------------------------------------- files, menus, keys

void TFormMidiGui::FileTrigger(const std::string& path) { ShowChange(Session.Load(path)); }

void TFormMidiGui::MenuItemOpenClick() {
    const QString filter = "Songs and play lists (" + Patterns(SongExtensions) + " " + Patterns(PlaylistExtensions) +
                           ");;MIDI files (*.mid *.midi *.kar *.rmi);;MusicXML scores (*.xml *.musicxml *.mxl *.mscz)"
                           ";;Play lists (" +
                           Patterns(PlaylistExtensions) + ");;All files (*)";
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, "Open", QString(), filter, nullptr, QFileDialog::ReadOnly);
    if (!paths.isEmpty())
        OpenSongs(paths, TOpenSongs::Now);
}

// Dropped files go to Session.Drop and not to Session.Open, which OpenSongs uses; the paths are
// converted the same way in both.
void TFormMidiGui::DropFiles(const QStringList& paths, TOpenSongs how) {
    std::vector<std::string> songs;
    for (const QString& path : paths)
        songs.push_back(S(path)); // the name's bytes: a name need not be UTF-8
    ShowChange(Session.Drop(songs, how));
}

void TFormMidiGui::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TFormMidiGui::dropEvent(QDropEvent* event) {
    DropFiles(LocalPaths(event->mimeData()->urls()));
    event->acceptProposedAction();
}

void TFormMidiGui::MenuItemMidiMixerClick() {
    // The mixer window is held by a separate pointer that may be null; the entry then does
    // nothing.
    if (!FormMidiMixer)
        return;
    if (FormMidiMixer->isVisible()) {
        MenuItemMidiMixer->setChecked(false);
        FormMidiMixer->hide();
    } else {
        // The tick is set outright to match the window. A click has already toggled it, but the M
        // key reaches this method through KeyPress, where nothing has.
        MenuItemMidiMixer->setChecked(true);
        PlaceBesideOnce(FormMidiMixer);
        FormMidiMixer->show();
        FormMidiMixer->activateWindow();
        FormMidiMixer->raise();
    }
}

void TFormMidiGui::PlaceBesideOnce(QWidget* window) {
    // First shown beside the main window, not over it; later where the user
    // left it.
    if (window->property("placed").toBool())
        return;
    PlaceBeside(window, this);
    // The mark is a dynamic property of the window itself, so one method serves the mixer, the
    // text and the queue. A window that never had it reads as false.
    window->setProperty("placed", true);
}

// The mixer can disappear without this menu entry being used. The tick is corrected just before
// the user can see it.
void TFormMidiGui::MenuViewClick() {
    if (FormMidiMixer && !FormMidiMixer->isVisible())
        MenuItemMidiMixer->setChecked(false);
}

void TFormMidiGui::MenuItemTextClick() {
    if (!FormText)
        return;
    PlaceBesideOnce(FormText);
    FormText->show();
    FormText->activateWindow();
    FormText->raise();
}

void TFormMidiGui::MenuItemManualClick() {
    if (!FormManual)
        return;
    FormManual->show();
    FormManual->activateWindow();
    FormManual->raise();
}

// Handles the window's plain keys for both keyPressEvent and eventFilter. True means that the key
// is used up, which holds for T even when the song has no text and for an Esc that does not quit.
bool TFormMidiGui::KeyPress(int key) {
    switch (key) {
    case Qt::Key_T:
        if (Song().MidiTextIndexIn > 0)
            MenuItemTextClick();
        return true;
    case Qt::Key_M: MenuItemMidiMixerClick(); return true;
    case Qt::Key_Escape:
        // Only the main window's own Esc: not one meant for a popup, a menu
        // or a dialog.
        if (Keys->EscIsTheMainWindows())
            Quit();
        return true;
    default: return false;
    }
}

void TFormMidiGui::Quit() {
    // The position and the auto play choice are stored first, as the session's answer may already
    // end the program through ShowChange.
    KeepWindowSettings();
    ShowChange(Session.Quit());
}

void TFormMidiGui::moveEvent(QMoveEvent* event) {
    // Updated on each move as well, so code that reads WindowSettings between two calls of
    // KeepWindowSettings finds the current position.
    WindowSettings.Left = x();
    WindowSettings.Top = y();
    QMainWindow::moveEvent(event);
}

void TFormMidiGui::keyPressEvent(QKeyEvent* event) {
    // The tempo and transposition fields keep their keys, Esc included.
    const QWidget* focus = focusWidget();
    // The focus is usually on the line edit inside a spin box, which isAncestorOf finds. It is
    // false for the spin box itself, so that needs its own comparison.
    const bool inField = focus && (SpinTempoProcent->isAncestorOf(focus) || SpinTranspose->isAncestorOf(focus) ||
                                   focus == SpinTempoProcent || focus == SpinTranspose);
    if (inField || !KeyPress(event->key()))
        QMainWindow::keyPressEvent(event);
}

// Returning true keeps the key from the widget. Otherwise a focused drop-down would take T or M as
// the first letter of an entry to jump to and change the instrument.
bool TFormMidiGui::eventFilter(QObject* watched, QEvent* event) {
    // (Space, Return on a focused button and a focused slider's keys: see
    // Keys.h.) The strip's check boxes, drop-downs and sliders and the transport's
    // buttons share the window's keys.
    if (event->type() == QEvent::KeyPress && KeyPress(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Closing asks Session.Close where the menu's Quit asks Session.Quit. The event is accepted
// whatever the session answers, so the window always closes.
void TFormMidiGui::closeEvent(QCloseEvent* event) {
    KeepWindowSettings();
    ShowChange(Session.Close());
    event->accept();
}

// ---------------------------------------------------------------- the play queue

void TFormMidiGui::OpenSongs(const QStringList& paths, TOpenSongs how) {
    std::vector<std::string> songs;
    for (const QString& path : paths)
        songs.push_back(S(path));
    ShowChange(Session.Open(songs, how));
}

void TFormMidiGui::NextSong() { ShowChange(Session.Next()); }

void TFormMidiGui::PreviousSong() { ShowChange(Session.Previous()); }

bool TFormMidiGui::HasNextSong() const { return Session.HasNext(); }

bool TFormMidiGui::HasPreviousSong() const { return Session.HasPrevious(); }

// CreateQueueDock calls this while the menus are still being built, hence the null tests. Saving
// is possible only when the queue holds something.
void TFormMidiGui::ShowQueue() {
    if (QueueDock)
        QueueDock->ShowQueue(Session.Queue());
    if (MenuItemSaveQueue)
        MenuItemSaveQueue->setEnabled(Session.Queue().Size() > 0);
}

QAction* TFormMidiGui::CreateQueueDock() {
    QueueDock = new TQueueDock(this);
    // First shown as a window of its own beside the main window; a user may
    // dock it at either side.
    QueueDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, QueueDock);
    QueueDock->setFloating(true);
    QueueDock->hide();
    // The dock changes nothing itself: it asks, the session alters the queue, and ShowChange
    // redraws the dock when QueueChanged is set.
    connect(QueueDock, &TQueueDock::PlayRequested, this, [this](int index) { ShowChange(Session.PlayEntry(index)); });
    connect(QueueDock, &TQueueDock::MoveRequested, this,
            [this](int from, int to) { ShowChange(Session.MoveEntry(from, to)); });
    connect(QueueDock, &TQueueDock::RemoveRequested, this,
            [this](int index) { ShowChange(Session.RemoveEntry(index)); });
    // The dock's own action keeps its tick in step with the dock, however it is closed, so it
    // needs no correction like the mixer's.
    QAction* toggle = QueueDock->toggleViewAction();
    toggle->setText("&Queue");
    connect(toggle, &QAction::triggered, this, [this](bool shown) {
        // Size and place are given on the first showing only. The mark has to be tested here too,
        // as PlaceBesideOnce alone would not keep a later resize from undoing the user's size.
        if (shown && !QueueDock->property("placed").toBool()) {
            QueueDock->resize(320, 360);
            PlaceBesideOnce(QueueDock);
        }
    });
    ShowQueue();
    return toggle;
}

// ---------------------------------------------------------------- playlists and recent songs

void TFormMidiGui::CreateQueueFileMenu(QMenu* file) {
    MenuOpenRecent = file->addMenu("Open &Recent");
    // Filled again each time it opens, since files may have vanished and songs been added since.
    connect(MenuOpenRecent, &QMenu::aboutToShow, this, &TFormMidiGui::FillRecentMenu);
    FillRecentMenu();
    file->addAction("Open &Playlist…", this, &TFormMidiGui::MenuItemOpenPlaylistClick);
    MenuItemSaveQueue = file->addAction("Sa&ve Queue as Playlist…", this, &TFormMidiGui::MenuItemSaveQueueClick);
    MenuItemSaveQueue->setEnabled(false);
}

QStringList TFormMidiGui::RecentSongs() {
    QStringList paths;
    const TRecentSongs recent = ReadRecentSongs();
    for (const std::string& path : recent.Songs())
        paths << Q(path);
    return paths;
}

void TFormMidiGui::FillRecentMenu() {
    MenuOpenRecent->clear();
    const TRecentSongs recent = ReadRecentSongs();
    // A missing song stays choosable (a disabled entry could not tell why):
    // greyed by its icon and named missing.
    const QIcon missingIcon(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, QIcon::Disabled));
    for (size_t i = 0; i < recent.Songs().size(); ++i) {
        const QString path = Q(recent.Songs()[i]);
        QString text = Q(ExtractFileName(recent.Songs()[i])).replace("&", "&&");
        // The first nine entries get a digit as access key: "A&B.mid" in first place becomes "&1
        // A&&B.mid". The name is filled in last, so a percent sign in it is not taken for a place
        // marker.
        if (i < 9)
            text = QString("&%1 %2").arg(i + 1).arg(text);
        // The entry remembers the path and not its number, so it still opens the right song if the
        // list changes.
        QAction* entry = MenuOpenRecent->addAction(text, this, [this, path] { OpenRecentSong(path); });
        entry->setToolTip(path);
        entry->setStatusTip(path);
        if (recent.Missing(i)) {
            entry->setText(text + " (missing)");
            entry->setIcon(missingIcon);
        }
    }
    if (!recent.Songs().empty())
        MenuOpenRecent->addSeparator();
    QAction* clear = MenuOpenRecent->addAction("&Clear List", this, [] { KeepRecentSongs(TRecentSongs()); });
    clear->setEnabled(!recent.Songs().empty());
    // Qt does not show the hints of menu entries unless the menu is told to; here they hold the
    // full paths.
    MenuOpenRecent->setToolTipsVisible(true);
}

void TFormMidiGui::OpenRecentSong(const QString& path) {
    if (FileExists(S(path))) {
        OpenSongs({path}, TOpenSongs::Now);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, "Open Recent",
                                "\"" + QFileInfo(path).fileName() +
                                    "\" is not there any more: it was moved, renamed or deleted.\n\n"
                                    "Remove it from the list of recent songs?",
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName("RecentSongMissing");
    box->setDetailedText(path);
    box->setDefaultButton(QMessageBox::Yes);
    // The box is opened without waiting for the answer, so it outlives this method and has to
    // delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [path](int result) {
        if (result != QMessageBox::Yes)
            return;
        // Read when the answer comes, since the list may have changed while the box was open.
        TRecentSongs recent = ReadRecentSongs();
        recent.Remove(S(path));
        KeepRecentSongs(recent);
    });
    box->open();
}

void TFormMidiGui::MenuItemOpenPlaylistClick() {
    const QString path = QFileDialog::getOpenFileName(this, "Open Playlist", QString(), "Playlists (*.m3u *.m3u8)",
                                                      nullptr, QFileDialog::ReadOnly);
    if (!path.isEmpty())
        OpenSongs({path}, TOpenSongs::Now);
}

void TFormMidiGui::MenuItemSaveQueueClick() {
    QString path =
        QFileDialog::getSaveFileName(this, "Save Queue as Playlist", "queue.m3u8", "Playlists (*.m3u8 *.m3u)");
    if (path.isEmpty())
        return;
    // A name that does not count as a playlist gets an extension added: "mix" becomes "mix.m3u8".
    // Nothing already typed is removed.
    if (!IsPlaylistPath(S(path)))
        path += ".m3u8";
    SaveQueueAs(path);
}

// WritePlaylist answers with an empty text on success. On failure the user is told here, so a
// caller needs the result only to decide what to do next.
bool TFormMidiGui::SaveQueueAs(const QString& path) {
    const std::string error = WritePlaylist(Session.Queue().Entries(), S(path));
    if (error.empty())
        return true;
    MessageBox("Save Queue as Playlist",
               "The queue could not be saved as \"" + ExtractFileName(S(path)) + "\": " + error + ".\n\n" + S(path));
    return false;
}
