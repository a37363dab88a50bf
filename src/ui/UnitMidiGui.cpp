#include "UnitMidiGui.h"

#include "ExportDialogs.h"
#include "QtSupport.h"
#include "QueueDock.h"
#include "Settings.h"
#include "UnitManual.h"
#include "UnitMessage.h"
#include "UnitMidiMixer.h"
#include "UnitText.h"
#include "control/RecentSongs.h"
#include "control/SongControl.h"
#include "control/StripControl.h"
#include "control/Transport.h"
#include "model/ChannelStrip.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

constexpr int WindowWidth = 432;

// The progress bar doubles as a position slider.
class ClickableProgressBar : public QProgressBar {
public:
    std::function<void(int)> OnMouseDown;
    using QProgressBar::QProgressBar;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (OnMouseDown)
            OnMouseDown(int(event->position().x()));
        QProgressBar::mousePressEvent(event);
    }
};

} // namespace

// ---------------------------------------------------------------- creation

TFormMidiGui::TFormMidiGui(const QStringList& args, QWidget* parent) : QMainWindow(parent), Args(args) {
    Loader = std::make_unique<TSongLoader>();
    Exports = new TExportRunner(this);
    setWindowTitle("Velmora");
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    setToolTip("Halftones up or down");

    CreateControls();
    CreateMenus();

    if (Args.size() >= 2)
        StatusPanels[3]->setText(Args[1]);
    std::vector<std::string> arguments;
    for (const QString& a : Args)
        arguments.push_back(S(a));
    StartUp(arguments, Loader->Decoder.MidiData);

    ShowPlay(true);
    ShowCycleButton(BitBtnSetCycleStartMark);
    BitBtnPlay->setEnabled(false);
    BitBtnStop->setEnabled(false);
    BitBtnSetCycleStartMark->setEnabled(false);
    BitBtnSetCycleEndMark->setEnabled(false);
    BitBtnContinue->setEnabled(false);
    FillSoundBankMenu();

    Timer = new QTimer(this);
    Timer->setInterval(200);
    connect(Timer, &QTimer::timeout, this, &TFormMidiGui::TimerTimer);
    Timer->start();

    SetGui(this);
    SetSize();
}

TFormMidiGui::~TFormMidiGui() { SetGui(nullptr); }

void TFormMidiGui::CreateControls() {
    Client = new QWidget(this);
    setCentralWidget(Client);

    for (int c = 1; c <= MidiChannels; ++c) {
        auto* check = new QCheckBox(QString("Channel %1").arg(c), Client);
        check->setChecked(true);
        check->hide();
        check->installEventFilter(this);
        connect(check, &QCheckBox::toggled, this, [c](bool checked) { StripChecked(c, checked); });
        CheckBoxes[c] = check;

        // The six entries are all a user can choose: no edit field to type
        // other instruments into.
        auto* combo = new QComboBox(Client);
        for (const char* entry :
             {LinguaTextOriginal, LinguaTextPiano, LinguaTextDoDo, LinguaTextOboe, LinguaTextViolin, LinguaTextRhythm})
            combo->addItem(entry);
        combo->hide();
        combo->installEventFilter(this);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, c] { ComboBoxChange(c); });
        ComboBoxes[c] = combo;

        auto* bar = new QScrollBar(Qt::Horizontal, Client);
        bar->setRange(0, 127);
        bar->setPageStep(0);
        bar->setValue(64);
        bar->setToolTip("Set Panorama value Left <-> Right");
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this, c] { ScrollBarChange(c); });
        ScrollBars[c] = bar;
    }

    const QString tempoHint = "Greater than 100 = fast, Less 100 =  slow";
    LabelTempo = new QLabel("Tempo (%)", Client);
    LabelTempo->setToolTip(tempoHint);
    EditTempoProcent = new QLineEdit("100", Client);
    EditTempoProcent->setToolTip(tempoHint);
    LabelTranspose = new QLabel("Transpose", Client);
    LabelTranspose->setToolTip("Number of halftones up or down");
    EditTranspose = new QLineEdit("0", Client);
    EditTranspose->setToolTip("Number of halftones up or down");
    connect(EditTranspose, &QLineEdit::textChanged, this, &TFormMidiGui::EditTransposeChange);

    auto button = [this](QStyle::StandardPixmap icon, const char* hint, void (TFormMidiGui::*handler)()) {
        auto* b = new QToolButton(Client);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        b->setFixedSize(36, 28);
        b->setIconSize(QSize(20, 20));
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    BitBtnPlay = button(QStyle::SP_MediaPlay, "Start Playing", &TFormMidiGui::BitBtnPlayClick);
    BitBtnPause = button(QStyle::SP_MediaPause, "Pause Playing", &TFormMidiGui::BitBtnPauseClick);
    BitBtnStop = button(QStyle::SP_MediaStop, "Stop Playing", &TFormMidiGui::BitBtnStopClick);
    BitBtnSetCycleStartMark =
        button(QStyle::SP_ArrowDown, "Press here for start mark of cycle", &TFormMidiGui::BitBtnSetCycleStartMarkClick);
    BitBtnSetCycleEndMark =
        button(QStyle::SP_BrowserReload, "Press here for end mark of cycle", &TFormMidiGui::BitBtnSetCycleEndMarkClick);
    BitBtnContinue =
        button(QStyle::SP_MediaSeekForward, "Continue - jump over end mark", &TFormMidiGui::BitBtnContinueClick);

    BevelOutside = new QFrame(Client);
    BevelOutside->setFrameShape(QFrame::Box);
    BevelOutside->setFrameShadow(QFrame::Raised);
    BevelInside = new QFrame(Client);
    BevelInside->setFrameShape(QFrame::Box);
    BevelInside->setFrameShadow(QFrame::Sunken);
    BevelOutside->lower();
    BevelInside->lower();

    auto* progress = new ClickableProgressBar(Client);
    progress->setRange(0, 201);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->OnMouseDown = [this](int x) { ProgressBarMouseDown(x); };
    ProgressBarMidi = progress;

    statusBar()->setToolTip("Status - Event Number - Format - File");
    statusBar()->setSizeGripEnabled(false);
    const int widths[4] = {100, 50, 50, 50};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(statusBar());
        StatusPanels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
}

void TFormMidiGui::CreateMenus() {
    QMenu* app = menuBar()->addMenu("Velmora");
    app->addAction("About Velmora", this, &TFormMidiGui::MenuItemVelmoraAboutClick);

    QMenu* file = menuBar()->addMenu("File");
    file->addAction("&Open", this, &TFormMidiGui::MenuItemOpenClick);
    CreateQueueFileMenu(file);
    file->addSeparator();
    MenuItemExportMidi =
        file->addAction("Export &MIDI…", this, [this] { Exports->ExportMidiInteractively(Loader->Decoder.MidiData); });
    MenuItemExportAudio = file->addAction("Export &Audio…", this,
                                          [this] { Exports->ExportAudioInteractively(Loader->Decoder.MidiData); });
    MenuItemExportMidi->setEnabled(false);
    MenuItemExportAudio->setEnabled(false);

    QMenu* view = menuBar()->addMenu("View");
    connect(view, &QMenu::aboutToShow, this, &TFormMidiGui::MenuViewClick);
    MenuItemMidiMixer = view->addAction("&Mixer (M)", this, &TFormMidiGui::MenuItemMidiMixerClick);
    MenuItemMidiMixer->setCheckable(true);
    MenuItemMidiMixer->setEnabled(false);
    MenuItemText = view->addAction("&Text (T)", this, &TFormMidiGui::MenuItemTextClick);
    MenuItemText->setVisible(false);
    MenuItemShowMainWindow = view->addAction("Show &Main Window", this, [this] { show(); });
    view->addAction(CreateQueueDock());

    QMenu* options = menuBar()->addMenu("Options");
    // A checkable action: a click toggles its check mark, nothing more.
    MenuItemAutoPlay = options->addAction("&Auto Play");
    MenuItemAutoPlay->setCheckable(true);
    MenuItemAutoPlay->setEnabled(false);
    connect(MenuItemAutoPlay, &QAction::toggled, this, [](bool checked) { WindowSettings.AutoPlay = checked; });
    MenuItemMidiSelect = options->addMenu("Midi &Interface Select");
    for (int n = 1; n <= SoundBankMenuEntries; ++n) {
        QAction* entry =
            MenuItemMidiSelect->addAction(n <= 9 ? QString("Select &%1").arg(n) : QString("Select %1").arg(n));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, n] { MenuItemMidiSelectClick(n); });
        MenuItemMidiSelects[n] = entry;
    }

    QMenu* help = menuBar()->addMenu("Help");
    help->addAction("Manual", this, &TFormMidiGui::MenuItemManualClick);
}

void TFormMidiGui::FillSoundBankMenu() {
    FindSoundBanks();
    for (int n = 1; n <= SoundBankMenuEntries; ++n) {
        MenuItemMidiSelects[n]->setVisible(n <= MidiSelectMax);
        MenuItemMidiSelects[n]->setChecked(false);
        if (n >= 2 && n <= MidiSelectMax)
            MenuItemMidiSelects[n]->setText(Q(SoundBankNames[size_t(n - 2)]));
    }
    MenuItemMidiSelects[1]->setText("MAC Default");
    MenuItemMidiSelect->menuAction()->setVisible(MidiSelectMax > 0);
}

// ---------------------------------------------------------------- the core's window interface

void TFormMidiGui::SetCaption(const std::string& text) {
    // The song's name, then the program's, as desktop applications show it;
    // a song that names itself nothing goes by its file's name.
    const std::string name = text.empty() ? ExtractFileName(FileName) : text;
    const QString title = name.empty() ? QString("Velmora") : Q(name) + " — Velmora";
    setWindowTitle(title);
    if (FormText)
        FormText->setWindowTitle(title);
}

void TFormMidiGui::HideLyricsWindow() {
    if (FormText)
        FormText->hide();
}

void TFormMidiGui::SetStatusPanel(int panel, const std::string& text) {
    if (panel >= 0 && panel < 4)
        StatusPanels[panel]->setText(Q(text));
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
    const TChannelStrip& strip = ChannelStrips[c];
    QSignalBlocker blockCheck(CheckBoxes[c]);
    QSignalBlocker blockBox(ComboBoxes[c]);
    QSignalBlocker blockBar(ScrollBars[c]);
    CheckBoxes[c]->setChecked(strip.Checked);
    CheckBoxes[c]->setText(Q(strip.Caption));
    CheckBoxes[c]->setToolTip(strip.Caption == "Channel " + IntToStr(c) ? QString() : Q(strip.Caption));
    for (QWidget* w : {static_cast<QWidget*>(CheckBoxes[c]), static_cast<QWidget*>(ComboBoxes[c]),
                       static_cast<QWidget*>(ScrollBars[c])})
        w->setVisible(strip.Shown);
    CheckBoxes[c]->setEnabled(strip.Enabled);
    ComboBoxes[c]->setEnabled(strip.Enabled);
    ComboBoxes[c]->setCurrentIndex(strip.Entry);
    ScrollBars[c]->setEnabled(strip.PanEnabled);
    ScrollBars[c]->setValue(strip.Pan);
}

void TFormMidiGui::ShowLoadedSong() {
    ShowCycleButton(BitBtnSetCycleStartMark);
    ShowPlay(true);
    BitBtnPlay->setEnabled(true);
    EditTempoProcent->setText(QString::number(MidiTempoProcent.load()));
    EditTranspose->setText(QString::number(MidiTranspose.load()));
    ProgressBarMidi->setValue(0);
    for (int c = 1; c <= MidiChannels; ++c)
        ShowStrip(c);
    SetSize();
}

void TFormMidiGui::AfterSongLoaded(const TSongOptionsOpened& options) {
    if (!options.Valid) {
        if (!options.FileExists) {
            const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
            move(screen.width() / 20, screen.height() / 20);
        }
        PlaceWindowOnScreen(x(), y());
    } else {
        const TOptionsRead& read = options.Read;
        for (int c = 1; c <= MidiChannels; ++c)
            ShowStrip(c);
        MenuItemAutoPlay->setChecked(read.AutoPlay);
        if (read.SoundBank)
            for (int n = 1; n <= SoundBankMenuEntries; ++n)
                MenuItemMidiSelects[n]->setChecked(n == MidiSelect + 1);
        EditTempoProcent->setText(QString::number(read.TempoPercent));
        EditTranspose->setText(QString::number(read.Transpose));
        int left = x(), top = y();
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
    if (MenuItemAutoPlay->isChecked() || MidiTest || CloseAfterPlaying)
        AutoPlayPending = true;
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
        const QRect g = screen->geometry();
        if (left >= g.left() && left < g.left() + g.width() * 9 / 10 && top >= g.top() &&
            top < g.top() + g.height() * 9 / 10) {
            move(left, top);
            return;
        }
    }
    const QRect first = QApplication::screens().isEmpty() ? QRect() : QApplication::screens().first()->geometry();
    move(first.width() / 20, first.height() / 20);
}

void TFormMidiGui::SaveOptions() {
    // A song asked for but not loaded yet: FileName names it, while the
    // settings are still the previous song's. Nothing is saved.
    if (GetSystemState() == MidiStarting)
        return;
    WindowSettings = {MenuItemAutoPlay->isChecked(), x(), y()};
    const std::string error = SaveSongOptions();
    if (error.empty())
        return;
    const std::string text = "The settings of \"" + ExtractFileName(FileName) + "\" could not be saved: " + error;
    std::fprintf(stderr, "velmora: %s\n", text.c_str());
    // Someone at the window is told there too; an unattended run only on
    // standard error.
    if (isVisible() && !MidiTest && !CloseAfterPlaying)
        MessageBox("Options", text);
}

void TFormMidiGui::MenuItemMidiSelectClick(int n) {
    if (n < 1 || n > SoundBankMenuEntries)
        return;
    for (int k = 1; k <= SoundBankMenuEntries; ++k)
        MenuItemMidiSelects[k]->setChecked(k == n);
    UseSoundBank(n);
}

void TFormMidiGui::MenuItemVelmoraAboutClick() { ErrorMessage("Info Message", "Version 1.81 Build 000L"); }

// ---------------------------------------------------------------- status timer

void TFormMidiGui::TimerTimer() {
    // 1. A load that a file trigger asked for. While an export runs, the
    // load and everything after it wait for the export's end, and the
    // status bar says so: the export goes on with the song it was started
    // for.
    const TSystemState state = GetSystemState();
    if (state == MidiStarting && Exports->Running()) {
        StatusPanels[0]->setText("Loading " + Q(ExtractFileName(FileName)) + " when the export has ended");
        return;
    }
    const TLoadStep load = LoadRequestedSong(*Loader);
    if (const std::string failure = UnattendedRunFailure(load); !failure.empty()) {
        // Nothing to play: an unattended run says why and ends.
        std::fprintf(stderr, "velmora: %s\n", failure.c_str());
        Timer->stop();
        emit ProgramEnds(1);
        return;
    }
    if (load.Outcome != TLoadOutcome::NothingToDo)
        ShowLoadedSong();
    if (load.Outcome == TLoadOutcome::Loaded)
        AfterSongLoaded(load.Options);
    if (state == MidiNoFile)
        SetSize();
    if ((state == MidiStarting || state == MidiNoFile) && isHidden()) {
        // Started with a song that did not load: the window is where the
        // user opens the next one.
        show();
    }
    // 2. The channel strip.
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        StripStep(ch, Loader->Decoder.MidiData);
        ComboBoxes[ch]->setToolTip(Q(StripEntryHint(ch)));
    }
    // 3. Tempo.
    MidiTempoProcent = TempoPercentFromText(S(EditTempoProcent->text()));
    // 4. The end of the song.
    // (In test mode too: a song without events ends before the player
    // ever takes it up.)
    // (The player itself may have found the end already: whether the song
    // played comes from the last tick too.)
    const bool playedToEnd = !load.Loaded && (GetSystemState() == MidiPlaying || QueueSongPlaying);
    if (FinishSongAtEnd(CloseAfterPlaying || MidiTest)) {
        StatusPanels[0]->setText(LinguaTextStopped);
        ShowPlay(true);
        if (playedToEnd)
            QueueSongEnded();
    }
    // The queue takes note of the load (after the end check, which would
    // take a song it asks for next for the end of the one that failed).
    QueueAfterLoad(load);
    // 5, 6. Progress and position.
    ProgressBarMidi->setValue(int(std::clamp<int64_t>(MidiProgress, 0, 201)));
    StatusPanels[1]->setText(QString::number(MidiXmlFile ? MidiMeasureNumberDisplay.load() : MidiEventIndexOut.load()));
    // 7. Automatic playback.
    if (AutoPlayPending) {
        BitBtnPlayClick();
        AutoPlayPending = false;
    }
    // 8. A close request ends the program on its eleventh tick.
    if (CloseCountdown.Tick()) {
        if (GetSystemState() != MidiNoFile)
            SaveOptions();
        Timer->stop();
        emit ProgramEnds(0);
        return;
    }
    // 9, 10. Menu items.
    MenuItemShowMainWindow->setEnabled(isHidden());
    const TSystemState now = GetSystemState();
    for (int n = 1; n <= SoundBankMenuEntries; ++n)
        MenuItemMidiSelects[n]->setEnabled(now == MidiUp || now == MidiFinished);
    update();
}

// ---------------------------------------------------------------- transport

void TFormMidiGui::ShowPlay(bool play) {
    BitBtnPlay->setVisible(play);
    BitBtnPause->setVisible(!play);
}

void TFormMidiGui::ShowCycleButton(QToolButton* shown) {
    for (QToolButton* b : {BitBtnSetCycleStartMark, BitBtnSetCycleEndMark, BitBtnContinue})
        b->setVisible(b == shown);
}

void TFormMidiGui::BitBtnPlayClick() {
    const bool resumed = TransportPlay();
    StatusPanels[0]->setText(LinguaTextPlaying);
    ShowPlay(false);
    if (!resumed)
        BitBtnStop->setEnabled(true);
}

void TFormMidiGui::BitBtnPauseClick() {
    TransportPause();
    StatusPanels[0]->setText(LinguaTextPaused);
    ShowPlay(true);
}

void TFormMidiGui::BitBtnStopClick() {
    TransportStop();
    ShowPlay(true);
    StatusPanels[0]->setText(LinguaTextStopped);
    ShowCycleButton(BitBtnSetCycleStartMark);
    BitBtnStop->setEnabled(false);
    ProgressBarMidi->setValue(0);
}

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

void TFormMidiGui::EditTransposeChange() { SetTransposeText(S(EditTranspose->text())); }

void TFormMidiGui::ProgressBarMouseDown(int x) {
    if (TransportSeek(x, ProgressBarMidi->width()))
        ProgressBarMidi->setValue(0);
}

void TFormMidiGui::ScrollBarChange(int ch) { StripPanMoved(ch, ScrollBars[ch]->value(), Loader->Decoder.MidiData); }

void TFormMidiGui::ComboBoxChange(int ch) {
    StripEntryChosen(ch, ComboBoxes[ch]->currentIndex());
    ComboBoxes[ch]->setToolTip(Q(StripEntryHint(ch)));
}

// ---------------------------------------------------------------- layout

void TFormMidiGui::SetSize() {
    const int H = ComboBoxes[1]->sizeHint().height();
    const int W = WindowWidth;
    const int R = H + H / 4;
    int L = 4;
    for (int ch = MidiChannels; ch >= 1; --ch)
        if (!CheckBoxes[ch]->isHidden()) {
            L = ch;
            break;
        }
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        if (CheckBoxes[ch]->isHidden())
            continue;
        CheckBoxes[ch]->setGeometry(H, ch * R, W / 3 - H, H);
        ComboBoxes[ch]->setGeometry(W / 3, ch * R, W / 3 - H, H);
        ScrollBars[ch]->setGeometry(2 * (W / 3), ch * R, W / 3 - H, H);
    }
    const int clientHeight = R * (L + 5);
    Client->setFixedSize(W, clientHeight);

    const int editHeight = EditTempoProcent->sizeHint().height();
    LabelTempo->setGeometry(W / 20, R * (L + 2), W / 5, H);
    EditTempoProcent->setGeometry(W / 20, LabelTempo->y() + H, W / 8, editHeight);
    LabelTranspose->setGeometry(W / 4, R * (L + 2), W / 5, H);
    EditTranspose->setGeometry(W / 4, LabelTempo->y() + H, W / 8, editHeight);

    const int M = (LabelTempo->y() + EditTempoProcent->y() + editHeight) / 2;
    const int B = BitBtnPlay->width();
    const int top = M - BitBtnPlay->height() / 2;
    BitBtnPlay->move(W - B - H / 2, top);
    BitBtnPause->move(W - B - H / 2, top);
    BitBtnStop->move(W - 2 * B - H, top);
    for (QToolButton* b : {BitBtnSetCycleStartMark, BitBtnSetCycleEndMark, BitBtnContinue})
        b->move(W - 3 * B - (3 * H) / 2, top);

    const int progressHeight = std::max(12, H / 2);
    BevelInside->setGeometry(H / 2, H / 2, W - H, R * (L + 1));
    BevelInside->show();
    BevelOutside->setGeometry(H / 4, H / 4, W - H / 2, clientHeight - H - progressHeight);
    BevelOutside->show();
    ProgressBarMidi->setGeometry(H / 4, BevelOutside->y() + BevelOutside->height() + H / 2, W - H / 2, progressHeight);

    StatusPanels[0]->setFixedWidth(W / 5);
    StatusPanels[1]->setFixedWidth(W / 10);
    StatusPanels[2]->setFixedWidth(W / 6);

    MidiNumberOfChannels = L;
    setFixedSize(W, clientHeight + statusBar()->sizeHint().height() + menuBar()->sizeHint().height());
}

// ---------------------------------------------------------------- files, menus, keys

void TFormMidiGui::FileTrigger(const std::string& path) {
    FileName = path;
    if (FormMessage)
        FormMessage->Create();
    SetSystemState(MidiStarting);
}

void TFormMidiGui::MenuItemOpenClick() {
    const QString path = QFileDialog::getOpenFileName(this, "Open", QString(),
                                                      "Songs (*.mid *.midi *.kar *.xml *.musicxml *.mxl *.mscz)",
                                                      nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty() || !FileExists(S(path)))
        return;
    FileTrigger(S(path));
}

void TFormMidiGui::DropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    FileTrigger(S(paths[0]));
    if (paths.size() > 1 && !FileExists(FileName))
        SetSystemState(MidiNoFile);
}

void TFormMidiGui::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TFormMidiGui::dropEvent(QDropEvent* event) {
    DropFiles(LocalPaths(event->mimeData()->urls()));
    event->acceptProposedAction();
}

void TFormMidiGui::MenuItemMidiMixerClick() {
    if (!FormMidiMixer)
        return;
    if (FormMidiMixer->isVisible()) {
        MenuItemMidiMixer->setChecked(false);
        FormMidiMixer->hide();
    } else {
        MenuItemMidiMixer->setChecked(true);
        if (!FormMidiMixer->property("placed").toBool()) {
            // First shown beside the main window, not over it.
            FormMidiMixer->move(frameGeometry().right() + 10, y());
            FormMidiMixer->setProperty("placed", true);
        }
        FormMidiMixer->show();
        FormMidiMixer->activateWindow();
        FormMidiMixer->raise();
    }
}

void TFormMidiGui::MenuViewClick() {
    if (FormMidiMixer && !FormMidiMixer->isVisible())
        MenuItemMidiMixer->setChecked(false);
}

void TFormMidiGui::MenuItemTextClick() {
    if (!FormText)
        return;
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

bool TFormMidiGui::KeyPress(int key) {
    switch (key) {
    case Qt::Key_T:
        if (MidiTextIndexIn > 0)
            MenuItemTextClick();
        return true;
    case Qt::Key_M: MenuItemMidiMixerClick(); return true;
    case Qt::Key_Escape:
        SaveOptions();
        Timer->stop();
        emit ProgramEnds(0);
        return true;
    default: return false;
    }
}

void TFormMidiGui::moveEvent(QMoveEvent* event) {
    WindowSettings.Left = x();
    WindowSettings.Top = y();
    QMainWindow::moveEvent(event);
}

void TFormMidiGui::keyPressEvent(QKeyEvent* event) {
    // The tempo and transposition fields keep their keys, Esc included.
    const QWidget* focus = focusWidget();
    if (focus == EditTempoProcent || focus == EditTranspose || !KeyPress(event->key()))
        QMainWindow::keyPressEvent(event);
}

bool TFormMidiGui::eventFilter(QObject* watched, QEvent* event) {
    // The strip's check boxes and drop-downs share the window's keys.
    if (event->type() == QEvent::KeyPress && KeyPress(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TFormMidiGui::closeEvent(QCloseEvent* event) {
    if (GetSystemState() != MidiNoFile)
        SaveOptions();
    MidiShallClose = true;
    event->accept();
}

// ---------------------------------------------------------------- the play queue

namespace {

constexpr const char* RecentSongsKey = "RecentSongs";

TRecentSongs ReadRecentSongs() {
    std::vector<std::string> kept;
    for (const QString& path : OpenAppSettings()->value(RecentSongsKey).toStringList())
        kept.push_back(S(path));
    return TRecentSongs(kept);
}

QStringList RecentPaths(const TRecentSongs& recent) {
    QStringList paths;
    for (const std::string& path : recent.Songs())
        paths << Q(path);
    return paths;
}

void KeepRecentSongs(const TRecentSongs& recent) { OpenAppSettings()->setValue(RecentSongsKey, RecentPaths(recent)); }

// A song is up or on its way: the queue's current entry loaded, or a load
// asked for.
bool SongUpOrComing(const TPlayQueue& queue) {
    const TSystemState state = GetSystemState();
    if (state == MidiStarting || state == MidiReading)
        return true;
    const int current = queue.Current();
    return current >= 0 && !queue.Entries()[size_t(current)].Marked() && state != MidiNoFile && state != MidiEmpty &&
           state != MidiNotStarted;
}

} // namespace

void TFormMidiGui::OpenSongs(const QStringList& paths, bool playNow) {
    std::vector<TQueueEntry> entries;
    for (const QString& p : paths) {
        const std::string path = S(p);
        if (!IsPlaylistPath(path)) {
            entries.push_back({path, ""});
            continue;
        }
        // A playlist brings its entries.
        TPlaylistRead read = ReadPlaylist(path);
        if (!read.Error.empty())
            MessageBox("Open Playlist", "The playlist \"" + ExtractFileName(path) +
                                            "\" could not be read: " + read.Error + ".\n\n" + path);
        entries.insert(entries.end(), read.Entries.begin(), read.Entries.end());
    }
    if (entries.empty())
        return;
    const bool songUp = SongUpOrComing(Queue);
    const int first = Queue.Add(entries);
    int start = first;
    while (start < Queue.Size() && Queue.Entries()[size_t(start)].Marked())
        ++start;
    if ((playNow || !songUp) && start < Queue.Size())
        PlayQueueEntry(start, false, 1);
    ShowQueue();
}

void TFormMidiGui::NextSong() {
    const int next = Queue.NextIndex();
    if (next >= 0)
        PlayQueueEntry(next, GetSystemState() == MidiPlaying, 1);
}

void TFormMidiGui::PreviousSong() {
    const int previous = Queue.PreviousIndex();
    if (previous >= 0)
        PlayQueueEntry(previous, GetSystemState() == MidiPlaying, -1);
}

bool TFormMidiGui::HasNextSong() const { return Queue.NextIndex() >= 0; }

bool TFormMidiGui::HasPreviousSong() const { return Queue.PreviousIndex() >= 0; }

void TFormMidiGui::PlayQueueEntry(int index, bool playOn, int step) {
    if (index < 0 || index >= Queue.Size())
        return;
    // The song left behind keeps what the user set for it.
    if (SongUpOrComing(Queue))
        SaveOptions();
    Queue.SetCurrent(index);
    QueueLoading = true;
    QueuePlayOn = playOn;
    QueueStep = step;
    AutoPlayPending = false; // a song that failed must not start in the new one's place
    FileTrigger(Queue.Entries()[size_t(index)].Path);
    ShowQueue();
}

void TFormMidiGui::QueueAfterLoad(const TLoadStep& load) {
    // Whether a song plays (or starts at this tick's end), for the next
    // tick's end check.
    QueueSongPlaying = GetSystemState() == MidiPlaying || AutoPlayPending;
    // Unattended runs play their one song and nothing else.
    if (!load.Loaded || MidiTest || CloseAfterPlaying)
        return;
    int index = Queue.Current();
    if (index < 0 || Queue.Entries()[size_t(index)].Path != NormalisedPath(load.Song)) {
        // Loaded from elsewhere (the command line, another program): the
        // song joins the queue as its current entry.
        index = Queue.Find(load.Song);
        if (index < 0)
            index = Queue.Add(std::vector<std::string>{load.Song});
        Queue.SetCurrent(index);
    }
    const bool queued = std::exchange(QueueLoading, false);
    const bool playOn = std::exchange(QueuePlayOn, false);
    if (load.Failure.empty()) {
        Queue.Mark(index, "");
        TRecentSongs recent = ReadRecentSongs();
        recent.Add(load.Song);
        KeepRecentSongs(recent);
        if (playOn)
            AutoPlayPending = QueueSongPlaying = true;
    } else {
        Queue.Mark(index, load.Failure);
        AutoPlayPending = false;
        // The queue goes on past the song that failed, the way it was going.
        const int next = QueueStep > 0 ? Queue.NextIndex() : Queue.PreviousIndex();
        if (queued && next >= 0)
            PlayQueueEntry(next, playOn, QueueStep);
    }
    ShowQueue();
}

void TFormMidiGui::QueueSongEnded() {
    if (MidiTest || CloseAfterPlaying || !MenuItemAutoPlay->isChecked())
        return;
    const int next = Queue.NextIndex();
    if (next >= 0)
        PlayQueueEntry(next, true, 1);
}

void TFormMidiGui::ShowQueue() {
    if (QueueDock)
        QueueDock->ShowQueue(Queue);
    if (MenuItemSaveQueue)
        MenuItemSaveQueue->setEnabled(Queue.Size() > 0);
}

QAction* TFormMidiGui::CreateQueueDock() {
    QueueDock = new TQueueDock(this);
    // A window of its own beside the main window: docked, it would cover
    // the strip, which takes the window's whole fixed size.
    QueueDock->setAllowedAreas(Qt::NoDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, QueueDock);
    QueueDock->setFloating(true);
    QueueDock->hide();
    connect(QueueDock, &TQueueDock::PlayRequested, this, [this](int index) { PlayQueueEntry(index, true, 1); });
    connect(QueueDock, &TQueueDock::MoveRequested, this, [this](int from, int to) {
        Queue.Move(from, to);
        ShowQueue();
    });
    connect(QueueDock, &TQueueDock::RemoveRequested, this, [this](int index) {
        Queue.Remove(index);
        ShowQueue();
    });
    QAction* toggle = QueueDock->toggleViewAction();
    toggle->setText("&Queue");
    connect(toggle, &QAction::triggered, this, [this](bool shown) {
        if (shown && !QueueDock->property("placed").toBool()) {
            // First shown beside the main window, not over it.
            QueueDock->resize(320, 360);
            QueueDock->move(frameGeometry().right() + 10, y());
            QueueDock->setProperty("placed", true);
        }
    });
    ShowQueue();
    return toggle;
}

// ---------------------------------------------------------------- playlists and recent songs

void TFormMidiGui::CreateQueueFileMenu(QMenu* file) {
    MenuOpenRecent = file->addMenu("Open &Recent");
    connect(MenuOpenRecent, &QMenu::aboutToShow, this, &TFormMidiGui::FillRecentMenu);
    FillRecentMenu();
    file->addAction("Open &Playlist…", this, &TFormMidiGui::MenuItemOpenPlaylistClick);
    MenuItemSaveQueue = file->addAction("Sa&ve Queue as Playlist…", this, &TFormMidiGui::MenuItemSaveQueueClick);
    MenuItemSaveQueue->setEnabled(false);
}

QStringList TFormMidiGui::RecentSongs() { return RecentPaths(ReadRecentSongs()); }

void TFormMidiGui::FillRecentMenu() {
    MenuOpenRecent->clear();
    const TRecentSongs recent = ReadRecentSongs();
    // A missing song stays choosable (a disabled entry could not tell why):
    // greyed by its icon and named missing.
    const QIcon missingIcon(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, QIcon::Disabled));
    for (size_t i = 0; i < recent.Songs().size(); ++i) {
        const QString path = Q(recent.Songs()[i]);
        QString text = Q(ExtractFileName(recent.Songs()[i])).replace("&", "&&");
        if (i < 9)
            text = QString("&%1 %2").arg(i + 1).arg(text);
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
    MenuOpenRecent->setToolTipsVisible(true);
}

void TFormMidiGui::OpenRecentSong(const QString& path) {
    if (FileExists(S(path))) {
        OpenSongs({path}, true);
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [path](int result) {
        if (result != QMessageBox::Yes)
            return;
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
        OpenSongs({path}, true);
}

void TFormMidiGui::MenuItemSaveQueueClick() {
    QString path =
        QFileDialog::getSaveFileName(this, "Save Queue as Playlist", "queue.m3u8", "Playlists (*.m3u8 *.m3u)");
    if (path.isEmpty())
        return;
    if (!IsPlaylistPath(S(path)))
        path += ".m3u8";
    SaveQueueAs(path);
}

bool TFormMidiGui::SaveQueueAs(const QString& path) {
    const std::string error = WritePlaylist(Queue.Entries(), S(path));
    if (error.empty())
        return true;
    MessageBox("Save Queue as Playlist",
               "The queue could not be saved as \"" + ExtractFileName(S(path)) + "\": " + error + ".\n\n" + S(path));
    return false;
}
