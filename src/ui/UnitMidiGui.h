// The main window: menus, channel strip, transport, status bar and the
// 200 ms status timer that drives the window side of the application.
//
// The window wires its controls to the core (src/control) and shows the
// core's state; it implements the core's window interface so the loader and
// the decoder can show what they find.
#pragma once

#include "control/Session.h"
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
class QMenu;
class QMessageBox;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;
class TExportRunner;
class TSeekBar;
class TFormMessage;
class TFormManual;
class TFormMidiMixer;
class TFormText;
class TQueueDock;
class TWindowKeys;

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

    // The queue, the loads, the song's end and automatic playback: the
    // window shows what its commands and ticks return.
    TSession Session;
    void ShowChange(const TSessionChange& change);

    // ---- controls (public for the window tests)
    QCheckBox* CheckBoxes[MidiChannels + 1] = {};
    QComboBox* ComboBoxes[MidiChannels + 1] = {};
    QSlider* PanSliders[MidiChannels + 1] = {};
    QAction* MenuItemMidiSelects[SoundBankMenuEntries + 1] = {};
    // Options > Song's Standard: as detected, GM, GM2, GS, XG.
    QAction* MenuItemStandards[5] = {};
    QLabel* LabelTempo = nullptr;
    QSpinBox* SpinTempoProcent = nullptr;
    QLabel* LabelTranspose = nullptr;
    QSpinBox* SpinTranspose = nullptr;
    QToolButton* BitBtnResetFields = nullptr;
    QToolButton* BitBtnPlay = nullptr;
    QToolButton* BitBtnPause = nullptr;
    QToolButton* BitBtnStop = nullptr;
    QToolButton* BitBtnSetCycleStartMark = nullptr;
    QToolButton* BitBtnSetCycleEndMark = nullptr;
    QToolButton* BitBtnContinue = nullptr;
    TSeekBar* SeekBarMidi = nullptr;
    QLabel* LabelElapsed = nullptr;
    QLabel* LabelTotal = nullptr;
    QLabel* StatusPanels[4] = {};
    QWidget* Client = nullptr;
    // The strips scroll when the window is too small for them; without a
    // song the area says how to open one.
    QScrollArea* StripArea = nullptr;
    QLabel* LabelNoSong = nullptr;
    QAction* MenuItemOpen = nullptr;
    QAction* MenuItemQuit = nullptr;
    QAction* MenuItemManual = nullptr;
    QAction* MenuItemPlayPause = nullptr;
    QAction* MenuItemStop = nullptr;
    QAction* MenuItemToStart = nullptr;
    QAction* MenuItemBack = nullptr;
    QAction* MenuItemForward = nullptr;
    QAction* MenuItemPreviousSong = nullptr;
    QAction* MenuItemNextSong = nullptr;
    QMenu* MenuItemMidiSelect = nullptr;
    QAction* MenuItemMidiMixer = nullptr;
    QAction* MenuItemText = nullptr;
    QAction* MenuItemShowMainWindow = nullptr;
    QAction* MenuItemAutoPlay = nullptr;
    QAction* MenuItemExportMidi = nullptr;
    QAction* MenuItemExportAudio = nullptr;
    QTimer* Timer = nullptr;
    // The tempo and transposition apply once a typed value has settled.
    QTimer* FieldsSettle = nullptr;
    // The File menu's exports; a song asked for while one runs is loaded
    // when it has ended.
    TExportRunner* Exports = nullptr;

    // The keys every window of the program shares, and the Esc check.
    TWindowKeys* Keys = nullptr;

    // ---- handlers
    void TimerTimer();
    void BitBtnPlayClick();
    void BitBtnPauseClick();
    void BitBtnStopClick();
    void BitBtnSetCycleStartMarkClick();
    void BitBtnSetCycleEndMarkClick();
    void BitBtnContinueClick();
    // Play when the song is up or paused, Pause while it plays.
    void PlayPause();
    // The tempo and transposition fields' values reach the player.
    void ApplyFields();
    // The fields back to 100 % and 0, applied at once.
    void ResetFields();
    // Goes to ms of song time; by: from where the song is.
    void SeekTo(qint64 ms);
    void SeekBy(qint64 ms);
    // Esc and Quit: the song's options saved, the program ends.
    void Quit();
    void MenuItemMidiSelectClick(int n);
    void MenuItemVelmoraAboutClick();
    void MenuItemOpenClick();
    void MenuItemMidiMixerClick();
    void MenuItemTextClick();
    void MenuItemManualClick();
    void MenuViewClick();
    void PanSliderChange(int ch);
    void ComboBoxChange(int ch);
    // Hands a file to the loader: the next tick loads it.
    void FileTrigger(const std::string& path);
    void DropFiles(const QStringList& paths, TOpenSongs how = TOpenSongs::Now);
    // Keys of the main window and its strip: T, M, Esc.
    bool KeyPress(int key);

    // ---- songs in order: the play queue
    // Opens the songs at paths (a playlist brings its entries): they join
    // the queue, and the first of them comes up as how says.
    void OpenSongs(const QStringList& paths, TOpenSongs how);
    void NextSong();
    void PreviousSong();
    bool HasNextSong() const;
    bool HasPreviousSong() const;
    TQueueDock* QueueDock = nullptr;
    QMenu* MenuOpenRecent = nullptr;
    QAction* MenuItemSaveQueue = nullptr;
    // The File menu's playlist entries; SaveQueueAs writes the queue to
    // path and says why when it can not.
    void MenuItemOpenPlaylistClick();
    void MenuItemSaveQueueClick();
    bool SaveQueueAs(const QString& path);
    // An Open Recent entry: the song plays, or a missing one says so and
    // offers to leave the list.
    void OpenRecentSong(const QString& path);
    // The recent songs as kept in the settings, newest first.
    static QStringList RecentSongs();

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
    // Gives the chosen file up for the system's SoundFont.
    void MenuItemSystemSoundFontClick();
    QAction* MenuItemSystemSoundFont = nullptr;
    void SwitchDefaultBankNow();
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
    void changeEvent(QEvent* event) override;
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
    // The transport's icons in the palette's colours.
    void SetTransportIcons();
    // What the window shows without a song.
    void ShowNoSong();
    // The seek bar, the time labels and the actions that follow the state.
    void ShowTime();
    void StripContextMenu(int c, const QPoint& at);
    void ShowCycleButton(QToolButton* shown);
    // Channel c's controls as its strip (model/ChannelStrip.h) says.
    void ShowStrip(int c);
    // The song's standard in the file panel and the menu, and every strip.
    void ShowSongStandard();
    // What a load reset and found: the transport at the start, the strips,
    // the layout.
    void ShowLoadedSong();
    // The steps after a song loaded: its options as the load applied them
    // (the fields, the bank menu, the window's place), the cycle button, the
    // menus; a window started with a song comes to the front.
    void AfterSongLoaded(const TSongOptionsOpened& options);
    void PlaceWindowOnScreen(int left, int top);
    // A window of ours goes beside the main window the first time it shows.
    void PlaceBesideOnce(QWidget* window);
    // Shortens the window where its bottom would lie below the screen's.
    void KeepOnScreen();
    // The play queue's parts: the File menu's entries (after Open), the
    // dock (its View menu action).
    void CreateQueueFileMenu(QMenu* file);
    QAction* CreateQueueDock();
    void ShowQueue();
    void FillRecentMenu();
    // The transport as the session says it is.
    void ShowPlayState(TPlayShown shown);
    // What the song's settings keep of the window: its Auto Play check
    // mark and its place.
    void KeepWindowSettings();
    // Why the song's settings could not be saved, where someone reads it.
    void ShowSaveError(const std::string& error);

    QStringList Args;
    TFormMessage* FormMessage = nullptr;
    TFormMidiMixer* FormMidiMixer = nullptr;
    TFormManual* FormManual = nullptr;
    TFormText* FormText = nullptr;
};
