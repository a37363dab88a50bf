// What the transport controls do to the song and the player: Play, Pause,
// Stop, the three-state cycle button, seeking on the progress bar, the tempo
// and transposition fields. The window calls these and shows the outcome.
// Each asks the player (PlayRequests.h): while a song plays, the player
// alone moves its position, and every call returns once it has done so.
#pragma once

#include <cstdint>
#include <string>

// A song is up: one loaded with events to play, in any state but loading.
bool SongIsUp();

// Ticks of the song from its first note-on to its end.
int64_t SongLengthFromFirstNote();

// Play: a paused song goes on where it stopped (true); otherwise the song
// starts from its beginning (false).
bool TransportPlay();
// Pause: notes off, the position is kept.
void TransportPause();
// Stop: back to the beginning, cycle marks and a pending position cleared.
void TransportStop();

// Once the player has left the song's end behind, finishes the song: it is
// up again at its start, and with closeAfter (switch -C) the program is
// asked to close. True when it finished the song; false (nothing changed)
// while the song has events left.
bool FinishSongAtEnd(bool closeAfter);

// The cycle button: the start mark at the current position; the end mark
// at the current position, where the player jumps back to the start mark
// (the whole song when nothing plays), each pass lasting exactly the marked
// stretch; continue, which leaves the cycle. Only the player moves the
// position while a song plays.
void CycleSetStartMark();
void CycleSetEndMark();
void CycleContinue();

// A click at x on a progress bar width pixels wide, while the song plays:
// the position to go to, 0..199 of 200 of the song's time, as
// TransportSeekToMs goes there. False (nothing asked) when the song does
// not play.
bool TransportSeek(int x, int width);

// The tempo percent, held within 10..1000.
void SetTempoPercent(int64_t percent);
// The transposition in half tones, held within -127..127; sounding notes
// stop.
void SetTranspose(int64_t halfTones);

// Song time counts in milliseconds at the current tempo percentage from the
// song's first note on (the player skips the silence before it), following
// the song's tempo changes; the player's own conversion of ticks into time
// (MidiDeltaMilliseconds) turns each stretch of one tempo into time.
//
// Where the player is, as it last published it, and the whole song.
struct TSongPlace {
    int64_t ElapsedMs = 0;
    int32_t Event = 0;                        // the next event to play
    int32_t Bar = 0;                          // the measure of a score
    int64_t LoopStartMs = -1, LoopEndMs = -1; // the cycle marks; -1: not set
};
TSongPlace SongPlace();
int64_t SongElapsedMs();
int64_t SongTotalMs();
// The time at which event index is due (0 up to the first note; the whole
// song at or past its end).
int64_t SongMsAtEvent(int64_t index);
// Goes to ms of song time (held within the song), in every state: the next
// event is the first one due at or after ms, played after the rest that is
// left of it, with the song's whole state at ms sent first (the player's
// chase). Playing goes on from there; a paused
// song stays paused there; a stopped song becomes paused there, so that
// Play starts from it. False when no song is up.
bool TransportSeekToMs(int64_t ms);
