#include "UnitMidiGui.h"

#include "AboutDialog.h"
#include "ExportDialogs.h"
#include "QtSupport.h"
#include "Settings.h"
#include "UnitManual.h"
#include "UnitMessage.h"
#include "UnitMidiMixer.h"
#include "UnitText.h"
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
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cstdio>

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
    StartSoundFontCheck();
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

    QMenu* options = menuBar()->addMenu("Options");
    // A checkable action: a click toggles its check mark, nothing more.
    MenuItemAutoPlay = options->addAction("&Auto Play");
    MenuItemAutoPlay->setCheckable(true);
    MenuItemAutoPlay->setEnabled(false);
    connect(MenuItemAutoPlay, &QAction::toggled, this, [](bool checked) { WindowSettings.AutoPlay = checked; });
    options->addAction("Choose &SoundFont…", this, &TFormMidiGui::MenuItemChooseSoundFontClick);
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
    MenuItemMidiSelects[1]->setText(Q(DefaultBankCaption()).replace('&', "&&"));
    MenuItemMidiSelect->menuAction()->setVisible(MidiSelectMax > 0);
}

void TFormMidiGui::MenuItemChooseSoundFontClick() {
    const QString current = OpenAppSettings()->value("SoundFont").toString();
    const QString path =
        QFileDialog::getOpenFileName(this, "Choose SoundFont", current, "SoundFonts (*.sf2 *.sf3);;All files (*)");
    if (!path.isEmpty() && !UseSoundFontFile(path))
        ShowWarning(this, "SoundFont",
                    "\"" + QFileInfo(path).fileName() + "\" is not a SoundFont that Velmora can play.");
}

bool TFormMidiGui::UseSoundFontFile(const QString& path) {
    if (!UseChosenSoundFont(S(path)))
        return false;
    OpenAppSettings()->setValue("SoundFont", path);
    FillSoundBankMenu();
    if (NoSoundFontBox)
        NoSoundFontBox->hide();
    return true;
}

void TFormMidiGui::StartSoundFontCheck() {
    UseChosenSoundFont(S(OpenAppSettings()->value("SoundFont").toString()));
    SoundStatus = new QLabel(statusBar());
    SoundStatus->hide();
    statusBar()->addPermanentWidget(SoundStatus);
    auto* check = new QTimer(this);
    check->setInterval(1000);
    connect(check, &QTimer::timeout, this, [this] {
        const QString report = Q(SynthSilenceReport());
        SoundStatus->setText(report);
        SoundStatus->setToolTip(report.isEmpty() ? QString() : report + ": the song plays silently");
        SoundStatus->setVisible(!report.isEmpty());
    });
    check->start();
    const QString missing = Q(MissingSoundFontReport());
    if (missing.isEmpty())
        return;
    // Shown once the window is up; an unattended run (-T, -C) has only its
    // standard error.
    QTimer::singleShot(0, this, [this, missing] {
        if (MidiTest || CloseAfterPlaying)
            return;
        NoSoundFontBox = new QMessageBox(QMessageBox::Warning, "No SoundFont", missing, QMessageBox::Close, this);
        NoSoundFontBox->setInformativeText("A General MIDI SoundFont holds the instruments Velmora plays with. "
                                           "On Debian and Ubuntu: sudo apt install fluid-soundfont-gm");
        QPushButton* choose = NoSoundFontBox->addButton("Choose SoundFont…", QMessageBox::ActionRole);
        connect(choose, &QPushButton::clicked, this, &TFormMidiGui::MenuItemChooseSoundFontClick);
        NoSoundFontBox->setWindowModality(Qt::NonModal);
        NoSoundFontBox->show();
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

void TFormMidiGui::MenuItemVelmoraAboutClick() { ShowAboutDialog(this); }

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
    if (FinishSongAtEnd(CloseAfterPlaying || MidiTest)) {
        StatusPanels[0]->setText(LinguaTextStopped);
        ShowPlay(true);
    }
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

void TFormMidiGui::OpenSongs(const QStringList& paths, bool playNow) {
    (void)playNow;
    if (!paths.isEmpty())
        FileTrigger(S(paths[0]));
}

void TFormMidiGui::NextSong() {}

void TFormMidiGui::PreviousSong() {}

bool TFormMidiGui::HasNextSong() const { return false; }

bool TFormMidiGui::HasPreviousSong() const { return false; }
