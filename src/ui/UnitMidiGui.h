// The main window: menus, channel strip, transport, status bar and the
// 200 ms status timer that drives the window side of the application.
//
// The window wires its controls to the song model and the core; it implements
// the core's window interface so the loader and the decoder can show what
// they find.
#pragma once

#include "model/MidiWindow.h"
#include "model/SongOptions.h"
#include "model/UnitMidiDefinitions.h"
#include "load/SongLoader.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QScrollBar;
class QTimer;
class QToolButton;
class TFormMessage;
class TFormManual;
class TFormMidiMixer;

class TFormMidiGui : public QMainWindow, public TMidiWindow {
    Q_OBJECT
public:
    // args: the command-line arguments after the program name.
    explicit TFormMidiGui(const QStringList& args, QWidget* parent = nullptr);
    ~TFormMidiGui() override;

    void SetMessageWindow(TFormMessage* message) { FormMessage = message; }
    void SetMixerWindow(TFormMidiMixer* mixer) { FormMidiMixer = mixer; }
    void SetManualWindow(TFormManual* manual) { FormManual = manual; }

    // How the program ends (exit code 0). Tests replace it.
    std::function<void(int)> ExitProcess;

    std::unique_ptr<TSongLoader> Loader;

    // ---- controls (public for the window tests)
    QCheckBox* CheckBoxes[MidiChannels + 1] = {};
    QComboBox* ComboBoxes[MidiChannels + 1] = {};
    QScrollBar* ScrollBars[MidiChannels + 1] = {};
    QAction* MenuItemMidiSelects[MidiChannels + 1] = {};
    QLabel* LabelTempo = nullptr;
    QLineEdit* EditTempoProcent = nullptr;
    QLabel* LabelTranspose = nullptr;
    QLineEdit* EditTranspose = nullptr;
    QToolButton* BitBtnPlay = nullptr;
    QToolButton* BitBtnPause = nullptr;
    QToolButton* BitBtnStop = nullptr;
    QToolButton* BitBtnSetCycleStartMark = nullptr;
    QToolButton* BitBtnSetCycleEndMark = nullptr;
    QToolButton* BitBtnContinue = nullptr;
    QFrame* BevelInside = nullptr;
    QFrame* BevelOutside = nullptr;
    QProgressBar* ProgressBarMidi = nullptr;
    QLabel* StatusPanels[4] = {};
    QWidget* Client = nullptr;
    QMenu* MenuItemMidiSelect = nullptr;
    QAction* MenuItemVelmoraAbout = nullptr;
    QAction* MenuItemOpen = nullptr;
    QAction* MenuItemMidiMixer = nullptr;
    QAction* MenuItemText = nullptr;
    QAction* MenuItemShowMainWindow = nullptr;
    QAction* MenuItemAutoPlay = nullptr;
    QAction* MenuItemManual = nullptr;
    QTimer* Timer = nullptr;

    bool AutoPlayPending = false;
    bool CloseAfterPlaying = false;
    int64_t CloseCountdown = 0;

    // ---- handlers
    void TimerTimer();
    void BitBtnPlayClick();
    void BitBtnPauseClick();
    void BitBtnStopClick();
    void BitBtnSetCycleStartMarkClick();
    void BitBtnSetCycleEndMarkClick();
    void BitBtnContinueClick();
    void EditTransposeChange();
    void MenuItemMidiSelectClick(int n);
    void MenuItemVelmoraAboutClick();
    void MenuItemOpenClick();
    void MenuItemMidiMixerClick();
    void MenuItemTextClick();
    void MenuItemManualClick();
    void MenuViewClick();
    void ProgressBarMouseDown(int x);
    void ScrollBarChange(int ch);
    void ComboBoxChange(int ch);
    // Hands a file to the loader: the next tick loads it.
    void FileTrigger(const std::string& path);
    void DropFiles(const QStringList& paths);
    // Keys of the main window and its strip: T, M, Esc.
    bool KeyPress(int key);

    // ---- operations
    void SetSize();
    void OpenOptions();
    void SaveOptions() override;
    // Fills the sound-bank menu from SoundFontDir.
    void FillSoundBankMenu();
    // The strip step of the status timer for one channel.
    void StripStep(int ch);

    // ---- the core's window interface
    void StripReset(int c) override;
    void StripFillInstruments(int c) override;
    void StripSetChecked(int c, bool checked) override;
    bool StripEnabled(int c) const override;
    std::string StripCaption(int c) const override;
    void StripSetCaption(int c, const std::string& caption) override;
    void StripShow(int c, bool enable) override;
    void PanEnable(int c) override;
    int PanPosition(int c) const override;
    void PanSetPosition(int c, int position) override;
    void SetCaptions(const std::string& text) override;
    void SetMainCaption(const std::string& text) override;
    void SetStatusPanel(int panel, const std::string& text) override;
    void SetTextMenuItemVisible(bool visible) override;
    void HideLyricsWindow() override {}
    void ShowMessage(const std::string& caption, const std::string& text) override;
    void MessageBox(const std::string& caption, const std::string& text) override;
    void InitialisationWindow() override;
    void LoadStarting() override;
    void SongDecoded() override;
    void LayOut() override { SetSize(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void CreateControls();
    void ShowPlay(bool play);
    void ShowCycleButton(QToolButton* shown);
    // The program and rhythm flag of a drop-down entry.
    void MapComboEntry(int ch);
    void PlaceWindowOnScreen(int left, int top);

    QStringList Args;
    TFormMessage* FormMessage = nullptr;
    TFormMidiMixer* FormMidiMixer = nullptr;
    TFormManual* FormManual = nullptr;
};

// Every top-level path a drop or a URL list names.
QStringList LocalPaths(const QList<QUrl>& urls);
// Accepts a drag that carries files.
void AcceptFileDrag(QDragEnterEvent* event);
