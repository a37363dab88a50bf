// The session: what the program does with songs over its run, without a
// window. It owns the play queue and the loader, asks for the loads that
// the user's commands need, and carries out the status timer's steps that
// are not drawing: the load, the channel strips, the song's end, automatic
// playback and the close countdown. Every command and every tick returns
// what changed; the window shows that and nothing else decides.
//
// When a song plays:
// - songs opened into an idle window (no song up, none coming) come up and
//   play, the first of them at once;
// - songs opened together (several paths, or a playlist of several) play
//   one after the other: the first comes up and plays, and at the end of a
//   song that played to its end the next one in the queue follows;
// - songs handed over while a song is up or coming wait in the queue, and
//   the status says so ("Queued: NAME (2 of 3)");
// - one song opened at once (Open, a drop, Open Recent) into a window with
//   a song up comes up, and plays by its own Auto Play (kept with the song's
//   settings);
// - Next, Previous and a queue entry chosen go on playing when a song
//   played; a song that fails to load is marked in the queue and passed
//   over, the way the queue was going;
// - an unattended run (-T, -C) plays its one song and closes after it.
#pragma once

#include "PlayQueue.h"
#include "SongControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How opened songs come up, besides joining the queue. Queue: handed over by
// a later start, they come up only in an idle window. Now: Open, a drop, Open
// Recent, a playlist: the first comes up at once. Play: the first comes up
// and plays (the desktop's sound menu asks for it).
enum class TOpenSongs { Queue, Now, Play };

// What the transport buttons are to show.
enum class TPlayShown {
    Unchanged,
    Playing, // the song plays
    Paused,  // it waits where it is (a stopped song sent elsewhere too)
    Stopped, // back at its start, the cycle left
    Ended    // the song came to its end, or none is up
};

// A message for the person at the window: a caption and its text.
struct TSessionNote {
    std::string Caption, Text;
};

// What a command or a tick changed.
struct TSessionChange {
    // A load was asked for: the next tick runs it (the window shows its
    // message window meanwhile).
    bool LoadAsked = false;
    // A load ended (Load.Loaded), or a start without a song was laid out
    // (EmptyStart): the window shows the song, or none. Load says what the
    // load found; SongUp: a song came up, with Load.Options as read.
    bool SongShown = false;
    bool SongUp = false;
    bool EmptyStart = false;
    TLoadStep Load;
    // Another song is up, or none: for the desktop's media services.
    bool SongChanged = false;
    // The transport and whether its state changed (for the media services).
    TPlayShown Play = TPlayShown::Unchanged;
    bool PlaybackChanged = false;
    // A seek went to SeekedMs of song time.
    bool Seeked = false;
    int64_t SeekedMs = 0;
    bool QueueChanged = false;
    // Status panel 0's new text; "" leaves it as it is.
    std::string Status;
    // Messages to show in a box (a playlist that could not be read, a queue
    // that is full), and reports for the message window ("Not opened: …").
    std::vector<TSessionNote> Boxes;
    std::vector<TSessionNote> Reports;
    // The song's settings could not be saved: why.
    std::string SaveError;
    // A song that came up from the queue: for the recent songs.
    std::string RememberSong;
    // The load waits for an export's end: the tick did nothing else.
    bool Held = false;
    // The program is to end with this exit status (-1: it goes on); an
    // unattended run that could not load its song says why in EndLine.
    int ExitCode = -1;
    std::string EndLine;

    // later's changes on top of these.
    void Merge(const TSessionChange& later);
};

// The line the status gives a song handed over to wait in the queue:
// "Queued: NAME (k of n)".
std::string QueuedText(const std::string& path, int index, int size);

// Why Velmora does not open path ("" when it does): it must be a regular
// file that the loader reads, or a play list.
std::string RefusalOf(const std::string& path);

class TSession {
public:
    TSession();
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // The program's start (args: the command line after the program's
    // name): the shared values, the player thread, and the song named
    // there, which heads the queue and plays when it has loaded.
    void Start(const std::vector<std::string>& args, TMidiData& image);

    TPlayQueue& Queue() { return Queue_; }
    const TPlayQueue& Queue() const { return Queue_; }
    TSongLoader& Loader() { return *Loader_; }

    // ---- commands
    // The songs at paths (a playlist brings its entries) join the queue and
    // come up as how says.
    TSessionChange Open(const std::vector<std::string>& paths, TOpenSongs how);
    // As Open, after what Velmora does not open has been refused with a
    // report (checked before anything is unloaded).
    TSessionChange Drop(const std::vector<std::string>& paths, TOpenSongs how);
    // A file trigger: the next tick loads path, outside the queue's rules
    // (the song then joins the queue as its current entry).
    TSessionChange Load(const std::string& path);
    TSessionChange Play();
    TSessionChange Pause();
    // Pause while the song plays, else Play.
    TSessionChange PlayPause();
    TSessionChange Stop();
    // To ms of song time; by: from where the song is.
    TSessionChange SeekTo(int64_t ms);
    TSessionChange SeekBy(int64_t ms);
    TSessionChange Next();
    TSessionChange Previous();
    bool HasNext() const;
    bool HasPrevious() const;
    // Queue entry index chosen: it comes up and plays.
    TSessionChange PlayEntry(int index);
    TSessionChange MoveEntry(int from, int to);
    TSessionChange RemoveEntry(int index);
    // Esc and Quit: the song's settings saved, the program ends with 0.
    TSessionChange Quit();
    // The window was closed: the settings saved, and the close countdown
    // ends the program.
    TSessionChange Close();
    // Another SoundFont for the default bank: a song that plays with it
    // stops, so that the synthesizer switches at once.
    TSessionChange SwitchDefaultBankNow();
    // Writes the song's settings; "" or why they could not be saved.
    // Nothing is saved while a song is asked for or loading, nor for a song
    // that did not load.
    std::string SaveOptions();

    // One tick of the status timer. holdLoads: an export runs, and a load
    // asked for waits for its end.
    TSessionChange Tick(bool holdLoads = false);

private:
    TSessionChange PlayQueueEntry(int index, bool playOn, int step);
    TSessionChange AfterLoad(const TLoadStep& load);
    TSessionChange SongEnded();

    std::unique_ptr<TSongLoader> Loader_;
    TPlayQueue Queue_;
    TCloseCountdown CloseCountdown_;
    bool AutoPlayPending_ = false; // the song that came up starts at this tick's end
    bool QueueLoading_ = false;    // the load asked for is the queue's
    bool QueuePlayOn_ = false;     // the song it loads starts at once
    int QueueStep_ = 1;            // where the queue goes on past a song that fails: 1 next, -1 previous
    bool SongPlayed_ = false;      // a song played, or was asked to, at the last tick's end
};
