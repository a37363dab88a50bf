#include "UnitMidiGui.h"

#include "UnitManual.h"
#include "UnitMessage.h"
#include "UnitMidiMixer.h"
#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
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
#include <mutex>

namespace {

constexpr int WindowWidth = 432;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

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

// The program each drop-down entry gives a channel: Original (the song's),
// Piano, Do Do, Oboe, Violin, Rhythm.
constexpr int EntryPrograms[6] = {-1, 0, 53, 68, 41, 115};

void StartPlayerOnce() {
    static std::once_flag started;
    std::call_once(started, [] { MidiPlay::Start(); });
}

} // namespace

QStringList LocalPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        paths << (url.isLocalFile() ? url.toLocalFile() : Q(Strip(S(url.toString()))));
    return paths;
}

// ---------------------------------------------------------------- creation

TFormMidiGui::TFormMidiGui(const QStringList& args, QWidget* parent) : QMainWindow(parent), Args(args) {
    ExitProcess = [](int code) {
        MidiOutClose();
        std::fflush(nullptr);
        std::_Exit(code);
    };
    Loader = std::make_unique<TSongLoader>();
    setWindowTitle("Velmora");
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    setToolTip("Halftones up or down");

    CreateControls();
    CreateMenus();

    if (Args.size() >= 2)
        StatusPanels[3]->setText(Args[1]);
    MidiVisible = false;
    MidiTest = false;
    MidiShallClose = false;
    MidiMixerMustResize = false;

    for (int c = 1; c <= MidiChannels; ++c) {
        StripFillInstruments(c);
        MidiDataPanoramaChanged[c] = false;
        MidiDataRhythm[c] = false;
        Loader->Decoder.MidiData.PanoramaUserSet[c] = false;
        MidiDataMixer[c] = 64;
    }
    MidiDataMixer[0] = 64;

    if (!Args.isEmpty()) {
        FileName = S(Args[0]);
        StartingWithParam = true;
    } else {
        StartingWithParam = false;
    }
    if (Args.size() >= 2) {
        if (Args[1] == "-T")
            MidiTest = true;
        else if (Args[1] == "-C")
            CloseAfterPlaying = true;
    }

    ShowPlay(true);
    ShowCycleButton(BitBtnSetCycleStartMark);
    BitBtnPlay->setEnabled(false);
    BitBtnStop->setEnabled(false);
    BitBtnSetCycleStartMark->setEnabled(false);
    BitBtnSetCycleEndMark->setEnabled(false);
    BitBtnContinue->setEnabled(false);

    MidiState = MidiStart;
    MidiPlaySetTestLogPaths(FileName, UserProfile);
    StartPlayerOnce();

    SoundFontDir = GetSoundFontDir() + "Velmora/";
    SoundFontName.clear();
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
        CheckBoxes[c] = check;

        // The six entries are all a user can choose: no edit field to type
        // other instruments into.
        auto* combo = new QComboBox(Client);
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
    BitBtnSetCycleStartMark = button(QStyle::SP_ArrowDown, "Press here for start mark of cycle",
                                     &TFormMidiGui::BitBtnSetCycleStartMarkClick);
    BitBtnSetCycleEndMark = button(QStyle::SP_BrowserReload, "Press here for end mark of cycle",
                                   &TFormMidiGui::BitBtnSetCycleEndMarkClick);
    BitBtnContinue = button(QStyle::SP_MediaSeekForward, "Continue - jump over end mark",
                            &TFormMidiGui::BitBtnContinueClick);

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
    MenuItemVelmoraAbout = app->addAction("About Velmora", this, &TFormMidiGui::MenuItemVelmoraAboutClick);

    QMenu* file = menuBar()->addMenu("File");
    MenuItemOpen = file->addAction("&Open", this, &TFormMidiGui::MenuItemOpenClick);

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
    MenuItemMidiSelect = options->addMenu("Midi &Interface Select");
    for (int n = 1; n <= MidiChannels; ++n) {
        QAction* entry = MenuItemMidiSelect->addAction(n <= 9 ? QString("Select &%1").arg(n) : QString("Select %1").arg(n));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, n] { MenuItemMidiSelectClick(n); });
        MenuItemMidiSelects[n] = entry;
    }

    QMenu* help = menuBar()->addMenu("Help");
    MenuItemManual = help->addAction("Manual", this, &TFormMidiGui::MenuItemManualClick);
}

void TFormMidiGui::FillSoundBankMenu() {
    for (int n = 1; n <= MidiChannels; ++n) {
        MenuItemMidiSelects[n]->setVisible(false);
        MenuItemMidiSelects[n]->setChecked(false);
    }
    MidiSelectMax = 0;
    MenuItemMidiSelect->menuAction()->setVisible(false);
    const std::vector<std::string> banks = ListSoundBanks(SoundFontDir, MidiChannels - 1);
    if (banks.empty())
        return;
    MenuItemMidiSelect->menuAction()->setVisible(true);
    MenuItemMidiSelects[1]->setText("MAC Default");
    MenuItemMidiSelects[1]->setVisible(true);
    MidiSelectMax = 1;
    for (const std::string& bank : banks) {
        ++MidiSelectMax;
        MenuItemMidiSelects[MidiSelectMax]->setText(Q(bank));
        MenuItemMidiSelects[MidiSelectMax]->setVisible(true);
    }
}

// ---------------------------------------------------------------- the core's window interface

void TFormMidiGui::StripReset(int c) {
    QSignalBlocker blockBox(ComboBoxes[c]);
    QSignalBlocker blockBar(ScrollBars[c]);
    CheckBoxes[c]->setChecked(false);
    CheckBoxes[c]->setText(QString("Channel %1").arg(c));
    CheckBoxes[c]->setToolTip(QString());
    for (QWidget* w : {static_cast<QWidget*>(CheckBoxes[c]), static_cast<QWidget*>(ComboBoxes[c]),
                       static_cast<QWidget*>(ScrollBars[c])}) {
        w->hide();
        w->setEnabled(false);
    }
    ComboBoxes[c]->setCurrentIndex(0);
    // A channel without pan controllers starts at the centre, not where an
    // earlier song left its bar.
    ScrollBars[c]->setValue(64);
}

void TFormMidiGui::StripFillInstruments(int c) {
    QSignalBlocker block(ComboBoxes[c]);
    ComboBoxes[c]->clear();
    for (const char* entry : {LinguaTextOriginal, LinguaTextPiano, LinguaTextDoDo, LinguaTextOboe, LinguaTextViolin,
                              LinguaTextRhythm})
        ComboBoxes[c]->addItem(entry);
    ComboBoxes[c]->setCurrentIndex(0);
    ScrollBars[c]->setEnabled(false);
}

void TFormMidiGui::StripSetChecked(int c, bool checked) { CheckBoxes[c]->setChecked(checked); }
bool TFormMidiGui::StripEnabled(int c) const { return CheckBoxes[c]->isEnabled(); }
std::string TFormMidiGui::StripCaption(int c) const { return S(CheckBoxes[c]->text()); }

void TFormMidiGui::StripSetCaption(int c, const std::string& caption) {
    CheckBoxes[c]->setText(Q(caption));
    CheckBoxes[c]->setToolTip(Q(caption));
}

void TFormMidiGui::StripShow(int c, bool enable) {
    CheckBoxes[c]->show();
    ComboBoxes[c]->show();
    ScrollBars[c]->show();
    if (enable) {
        CheckBoxes[c]->setEnabled(true);
        ComboBoxes[c]->setEnabled(true);
    }
}

void TFormMidiGui::PanEnable(int c) { ScrollBars[c]->setEnabled(true); }
int TFormMidiGui::PanPosition(int c) const { return ScrollBars[c]->value(); }
void TFormMidiGui::PanSetPosition(int c, int position) { ScrollBars[c]->setValue(position); }
void TFormMidiGui::SetCaptions(const std::string& text) { setWindowTitle(Q(text)); }
void TFormMidiGui::SetMainCaption(const std::string& text) { setWindowTitle(Q(text)); }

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
    if (QApplication::platformName() == "offscreen") {
        // No one can answer a modal box offscreen: report it instead.
        ShowMessage(caption, text);
        return;
    }
    QMessageBox::warning(this, Q(caption), Q(text));
}

void TFormMidiGui::InitialisationWindow() {
    StatusPanels[0]->setText(LinguaTextStopped);
    ShowCycleButton(BitBtnSetCycleStartMark);
    EditTranspose->setText("0");
    for (int c = 1; c <= MidiChannels; ++c)
        if (ComboBoxes[c]->currentIndex() > 0)
            ComboBoxes[c]->setCurrentIndex(0);
    ShowPlay(true);
}

void TFormMidiGui::LoadStarting() {
    BitBtnPlay->setEnabled(true);
    MenuItemText->setVisible(false);
    EditTempoProcent->setText("100");
    EditTranspose->setText("0");
    ProgressBarMidi->setValue(0);
}

void TFormMidiGui::SongDecoded() {
    OpenOptions();
    BitBtnSetCycleStartMark->setEnabled(true);
    BitBtnSetCycleEndMark->setEnabled(true);
    BitBtnContinue->setEnabled(true);
    ShowCycleButton(BitBtnSetCycleStartMark);
    if (MenuItemAutoPlay->isChecked() || MidiTest || CloseAfterPlaying)
        AutoPlayPending = true;
    MenuItemMidiMixer->setEnabled(true);
    MenuItemAutoPlay->setEnabled(true);
    if (!Args.isEmpty()) {
        show();
        raise();
        activateWindow();
    }
}

// ---------------------------------------------------------------- options

void TFormMidiGui::OpenOptions() {
    TOptionSlots options;
    UserProfile = GetUserProfile(FileName);
    if (MidiTest) {
        // In test mode the options file beside the program's current folder
        // comes first; the user's file is copied there otherwise.
        const std::string local = ExtractFileName(FileName) + ".options";
        if (FileExists(local)) {
            UserProfile = local;
        } else if (FileExists(UserProfile)) {
            CopyFile(UserProfile, local);
        }
    }
    if (MidiTest)
        MidiPlaySetTestLogPaths(FileName, UserProfile);
    const bool valid = ReadOptionsFile(UserProfile, options);
    if (!valid) {
        if (!FileExists(UserProfile)) {
            const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
            move(screen.width() / 20, screen.height() / 20);
        }
        PlaceWindowOnScreen(x(), y());
        return;
    }
    const int32_t* s = options.Slot;
    for (int ch = 1; ch <= MidiChannels; ++ch)
        CheckBoxes[ch]->setChecked(s[1 + ch] != 0);
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        int entry = s[17 + ch];
        // Entries beyond the six have no meaning: they select "Original".
        if (entry < 0 || entry > 5)
            entry = 0;
        ComboBoxes[ch]->setCurrentIndex(entry);
    }
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        if (s[33 + ch] >= 0) {
            ScrollBars[ch]->setValue(std::min(s[33 + ch], 127));
            Loader->Decoder.MidiData.PanoramaUserSet[ch] = true;
            MidiDataPanoramaChanged[ch] = true;
        }
    }
    for (int i = 0; i <= MidiChannels; ++i)
        MidiDataMixer[i] = std::clamp(s[50 + i], 0, 127);
    MenuItemAutoPlay->setChecked(s[67] != 0);
    if (s[68] >= 0 && s[68] < MidiSelectMax) {
        MidiSelect = s[68];
        for (int n = 1; n <= MidiChannels; ++n)
            MenuItemMidiSelects[n]->setChecked(n == MidiSelect + 1);
        SoundFontName = MidiSelect == 0 ? std::string() : S(MenuItemMidiSelects[MidiSelect + 1]->text());
        MidiOutReset(SoundFontName.empty() ? nullptr : (SoundFontDir + SoundFontName).c_str());
    }
    EditTempoProcent->setText(QString::number(s[69]));
    EditTranspose->setText(QString::number(s[70]));
    int left = x(), top = y();
    if (StartingWithParam) {
        left = s[71];
        top = s[72];
        StartingWithParam = false;
    }
    PlaceWindowOnScreen(left, top);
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
    if (FileName.empty())
        return;
    TOptionSlots options;
    int32_t* s = options.Slot;
    s[1] = OptionsMarker;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        s[1 + ch] = BoolToInt(MidiDataChecked[ch]);
        s[17 + ch] = ComboBoxes[ch]->currentIndex() < 0 ? 0 : ComboBoxes[ch]->currentIndex();
        s[33 + ch] = ScrollBars[ch]->value();
    }
    for (int i = 0; i <= MidiChannels; ++i)
        s[50 + i] = MidiDataMixer[i];
    s[67] = BoolToInt(MenuItemAutoPlay->isChecked());
    s[68] = MidiSelect;
    s[69] = int32_t(MidiTempoProcent);
    s[70] = MidiTranspose;
    s[71] = x();
    s[72] = y();
    s[75] = OptionsMarker;
    WriteOptionsFile(GetUserProfile(FileName), options);
}

void TFormMidiGui::MenuItemMidiSelectClick(int n) {
    if (n < 1 || n > MidiChannels)
        return;
    MidiSelect = n - 1;
    SoundFontName = n == 1 ? std::string() : S(MenuItemMidiSelects[n]->text());
    for (int k = 1; k <= MidiChannels; ++k)
        MenuItemMidiSelects[k]->setChecked(k == n);
    MidiStopAllNotes();
    MidiOutReset(n == 1 ? nullptr : (SoundFontDir + SoundFontName).c_str());
}

void TFormMidiGui::MenuItemVelmoraAboutClick() { ErrorMessage("Info Message", "Version 1.81 Build 000L"); }

// ---------------------------------------------------------------- status timer

void TFormMidiGui::TimerTimer() {
    // 1. A load that a file trigger asked for.
    TSystemState state = GetSystemState();
    if (state == MidiStarting) {
        SetSystemState(MidiReading);
        MidiPlayWaitBatchEnd();
        if (!FileName.empty() && FileExists(FileName))
            Loader->OpenFile(FileName);
        else
            StatusPanels[0]->setText(Q("Could not open file: " + FileName));
        SetSystemState(MidiUp);
    } else if (state == MidiNoFile) {
        SetSize();
        SetSystemState(MidiEmpty);
    }
    if ((state == MidiStarting || state == MidiNoFile) && isHidden()) {
        // Started with a song that did not load: the window is where the
        // user opens the next one.
        show();
    }
    // 2. The channel strip.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch);
    // 3. Tempo.
    MidiTempoProcent = std::clamp(StringToInt(S(EditTempoProcent->text())), 10, 1000);
    // 4. The end of the song.
    if (MidiEventIndexOut >= MidiEventIndexIn) {
        SetSystemState(MidiUp);
        StatusPanels[0]->setText(LinguaTextStopped);
        ShowPlay(true);
        MidiProgress = 0;
        if (Args.size() >= 2 && Args[1] == "-C")
            MidiShallClose = true;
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
    ++CloseCountdown;
    if (!MidiShallClose) {
        CloseCountdown = 0;
    } else if (CloseCountdown > 10) {
        if (GetSystemState() != MidiNoFile)
            SaveOptions();
        Timer->stop();
        ExitProcess(0);
        return;
    }
    // 9, 10. Menu items.
    MenuItemShowMainWindow->setEnabled(isHidden());
    state = GetSystemState();
    for (int n = 1; n <= MidiChannels; ++n)
        MenuItemMidiSelects[n]->setEnabled(state == MidiUp || state == MidiFinished);
    update();
}

void TFormMidiGui::StripStep(int ch) {
    MidiDataChecked[ch] = CheckBoxes[ch]->isChecked();
    const int position = ScrollBars[ch]->value();
    if (Loader->Decoder.MidiData.PanoramaUserSet[ch] && position != MidiDataPanorama[ch]) {
        MidiDataPanorama[ch] = uint8_t(position);
        MidiDataPanoramaChanged[ch] = true;
    }
    MapComboEntry(ch);
}

void TFormMidiGui::MapComboEntry(int ch) {
    const int entry = ComboBoxes[ch]->currentIndex();
    const bool original = entry <= 0 || entry > 5;
    if (entry >= 1 && entry <= 5)
        MidiDataComboBoxValue[ch] = uint8_t(EntryPrograms[entry]);
    else if (entry <= 0)
        MidiDataComboBoxValue[ch] = MidiProgramSet[ch] ? MidiDataInstrumentOrg[ch].load() : uint8_t(0);
    MidiDataRhythm[ch] = entry == 5;
    ComboBoxes[ch]->setToolTip(original ? Q("Original=" + InstrumentString(MidiDataInstrumentOrg[ch] + 1)) : QString());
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
    if (GetSystemState() == MidiPaused) {
        SetSystemState(MidiPlaying);
        StatusPanels[0]->setText(LinguaTextPlaying);
        ShowPlay(false);
        return;
    }
    SetSystemState(MidiUp);
    MidiDeltaTotalOut = 0;
    MidiEventIndexOut = 0;
    StatusPanels[0]->setText(LinguaTextPlaying);
    MidiFirstNote = true;
    ShowPlay(false);
    BitBtnStop->setEnabled(true);
    // The song's length counts from its first note on.
    int64_t total = 0;
    bool counting = false;
    const int32_t n = MidiEventIndexIn;
    for (int32_t i = 0; i < n; ++i) {
        if (!counting && (MidiEvents[i].Bytes[0] & 0xF0) == 0x90)
            counting = true;
        if (counting)
            total += MidiEventDelta[i];
    }
    MidiDeltaTotalIn = total;
    SetSystemState(MidiPlaying);
}

void TFormMidiGui::BitBtnPauseClick() {
    MidiStopAllNotes();
    SetSystemState(MidiPaused);
    StatusPanels[0]->setText(LinguaTextPaused);
    ShowPlay(true);
}

void TFormMidiGui::BitBtnStopClick() {
    MidiProgress = 0;
    SetSystemState(MidiUp);
    ShowPlay(true);
    MidiEventIndexOut = 0;
    MidiDeltaTotalOut = 0;
    StatusPanels[0]->setText(LinguaTextStopped);
    ShowCycleButton(BitBtnSetCycleStartMark);
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
    BitBtnStop->setEnabled(false);
    ProgressBarMidi->setValue(0);
    MidiPositionChange = false;
    MidiPositionForward = -1;
}

void TFormMidiGui::BitBtnSetCycleStartMarkClick() {
    ShowCycleButton(BitBtnSetCycleEndMark);
    MidiCycleStartMark = MidiEventIndexOut.load();
    MidiCycleStartTime = MidiDeltaTotalOut.load();
    MidiCycleStartTempo = MidiTempo.load();
    MidiCycleEndMark = -1;
}

void TFormMidiGui::BitBtnSetCycleEndMarkClick() {
    MidiStopAllNotes();
    ShowCycleButton(BitBtnContinue);
    MidiCycleEndMark = MidiEventIndexOut.load();
    MidiEventIndexOut = int32_t(std::max<int64_t>(MidiCycleStartMark, 0));
    MidiDeltaTotalOut = std::max<int64_t>(MidiCycleStartTime, 0);
    MidiTempo = MidiCycleStartTempo.load();
    if (GetSystemState() == MidiUp) {
        // Nothing is playing: the loop is the whole song.
        MidiCycleStartTime = 0;
        MidiCycleEndMark = MidiEventIndexIn - 1;
        MidiCycleStartMark = 1;
        MidiEventIndexOut = 1;
        MidiDeltaTotalOut = 0;
    }
    MidiStopAllNotes();
}

void TFormMidiGui::BitBtnContinueClick() {
    ShowCycleButton(BitBtnSetCycleStartMark);
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
}

void TFormMidiGui::EditTransposeChange() {
    MidiTranspose = StringToInt(S(EditTranspose->text()));
    MidiStopAllNotes();
}

void TFormMidiGui::ProgressBarMouseDown(int x) {
    if (GetSystemState() != MidiPlaying)
        return;
    const int width = std::max(1, ProgressBarMidi->width());
    MidiPositionForwardNext = std::clamp((x + 1) * 200 / width, 0, 199);
    MidiProgress = 0;
    ProgressBarMidi->setValue(0);
    MidiPositionChange = true;
    MidiDeltaTotalOut = 0;
}

void TFormMidiGui::ScrollBarChange(int ch) {
    if (GetSystemState() == MidiStarting)
        return;
    Loader->Decoder.MidiData.PanoramaUserSet[ch] = true;
    MidiDataPanoramaChanged[ch] = true;
}

void TFormMidiGui::ComboBoxChange(int ch) {
    // The program follows the entry at once, so the player never sends the
    // one chosen before.
    MapComboEntry(ch);
    MidiDataComboBoxChanged[ch] = true;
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
    ProgressBarMidi->setGeometry(H / 4, BevelOutside->y() + BevelOutside->height() + H / 2, W - H / 2,
                                 progressHeight);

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
                                                      "Songs (*.mid *.midi *.xml *.musicxml *.mxl)", nullptr,
                                                      QFileDialog::ReadOnly);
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

void AcceptFileDrag(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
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
    // The lyrics window comes with a later version.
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
    case Qt::Key_M:
        MenuItemMidiMixerClick();
        return true;
    case Qt::Key_Escape:
        SaveOptions();
        Timer->stop();
        ExitProcess(0);
        return true;
    default:
        return false;
    }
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
