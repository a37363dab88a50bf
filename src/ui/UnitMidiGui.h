// The main window: menus, channel strip, transport, status bar and the
// 200 ms status timer that drives the window side of the application.
//
// The window wires its controls to the core (src/control) and shows the
// core's state; it implements the core's window interface so the loader and
// the decoder can show what they find.
#pragma once

#include "control/SongControl.h"
#include "model/MidiWindow.h"
#include "model/UnitMidiDefinitions.h"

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
class QMessageBox;
class QProgressBar;
class QScrollBar;
class QTimer;
class QToolButton;
class TExportRunner;
class TFormMessage;
class TFormManual;
class TFormMidiMixer;
class TFormText;

class TFormMidiGui : public QMainWindow, public TMidiWindow {
    Q_OBJECT
public:
    // args: the command-line arguments after the program name.
    explicit TFormMidiGui(const QStringList& args, QWidget* parent = nullptr);
    ~TFormMidiGui() override;

    void SetMessageWindow(TFormMessage* message) { FormMessage = message; }
    void SetMixerWindow(TFormMidiMixer* mixer) { FormMidiMixer = mixer; }
    void SetManualWindow(TFormManual* manual) { FormManual = manual; }
    void SetTextWindow(TFormText* text) { FormText = text; }

    std::unique_ptr<TSongLoader> Loader;

    // ---- controls (public for the window tests)
    QCheckBox* CheckBoxes[MidiChannels + 1] = {};
    QComboBox* ComboBoxes[MidiChannels + 1] = {};
    QScrollBar* ScrollBars[MidiChannels + 1] = {};
    QAction* MenuItemMidiSelects[SoundBankMenuEntries + 1] = {};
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
    QAction* MenuItemMidiMixer = nullptr;
    QAction* MenuItemText = nullptr;
    QAction* MenuItemShowMainWindow = nullptr;
    QAction* MenuItemAutoPlay = nullptr;
    QAction* MenuItemExportMidi = nullptr;
    QAction* MenuItemExportAudio = nullptr;
    QTimer* Timer = nullptr;
    // The File menu's exports; a song asked for while one runs is loaded
    // when it has ended.
    TExportRunner* Exports = nullptr;

    bool AutoPlayPending = false;
    TCloseCountdown CloseCountdown;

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

    // ---- songs in order: the play queue
    // Opens the songs at paths: they join the queue, and the first of them
    // plays at once when playNow is set or no song is up.
    void OpenSongs(const QStringList& paths, bool playNow);
    void NextSong();
    void PreviousSong();
    bool HasNextSong() const;
    bool HasPreviousSong() const;

    // ---- operations
    void SetSize();
    // Writes the song's options file.
    void SaveOptions();
    // Fills the sound-bank menu from SoundFontDir.
    void FillSoundBankMenu();

    // ---- the SoundFont: the user's choice, and the report of silence
    // Asks for a .sf2 or .sf3 file; the choice is used at once (for the
    // default bank) and remembered in the program's settings.
    void MenuItemChooseSoundFontClick();
    // The SoundFont at path becomes the user's choice, used and remembered;
    // false (nothing changed) when it is no SoundFont.
    bool UseSoundFontFile(const QString& path);
    // At start-up: the chosen SoundFont from the settings is handed to the
    // synthesizer, and a window without any SoundFont says so.
    void StartSoundFontCheck();
    // The report shown at start-up when no SoundFont is found (null until then).
    QMessageBox* NoSoundFontBox = nullptr;
    // In the status bar: why nothing sounds (no audio output, no SoundFont).
    QLabel* SoundStatus = nullptr;

    // ---- the core's window interface
    void SetCaption(const std::string& text) override;
    void SetStatusPanel(int panel, const std::string& text) override;
    void SetTextMenuItemVisible(bool visible) override;
    void HideLyricsWindow() override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    void MessageBox(const std::string& caption, const std::string& text) override;

signals:
    // The program is to end with this exit status: a close request has run
    // its course, Esc was pressed, or an unattended run could not load its
    // song. The program's entry ends the event loop with it.
    void ProgramEnds(int code);
    // For the desktop's media services: another song is up (or none), the
    // song started, paused or stopped, or a seek moved it to ms of song time.
    void SongChanged();
    void PlaybackChanged();
    void Seeked(qint64 ms);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void CreateControls();
    void ShowPlay(bool play);
    void ShowCycleButton(QToolButton* shown);
    // Channel c's controls as its strip (model/ChannelStrip.h) says.
    void ShowStrip(int c);
    // What a load reset and found: the transport at the start, the strips,
    // the layout.
    void ShowLoadedSong();
    // The steps after a song loaded: its options as the load applied them
    // (the fields, the bank menu, the window's place), the cycle button, auto
    // play, the menus; a window started with a song comes to the front.
    void AfterSongLoaded(const TSongOptionsOpened& options);
    void PlaceWindowOnScreen(int left, int top);

    QStringList Args;
    TFormMessage* FormMessage = nullptr;
    TFormMidiMixer* FormMidiMixer = nullptr;
    TFormManual* FormManual = nullptr;
    TFormText* FormText = nullptr;
};
