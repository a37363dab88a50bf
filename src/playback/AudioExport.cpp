/*
 * Renders a song offline into an audio file, faster or slower than real time. ExportAudio first
 * has WalkSong send the whole song into a collector, which stamps every message with a block
 * number, and checks the length before it touches the target file. It then sets up FluidSynth and
 * its file renderer, and alternates between delivering the messages due and rendering one block.
 * Errors travel as text, with an empty string for success. The renderer must be closed before the
 * target is committed or abandoned.
 */
#include "AudioExport.h"

#include "FluidSynthOut.h"
#include "SongRender.h"
#include "model/FileReplace.h"

#include <fluidsynth.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Also given to FluidSynth as the period size, so one call of the file renderer advances the sound
// by exactly one block. The message times rely on that.
constexpr int BlockFrames = 64;

struct TTimedMessage {
    int64_t block; // the block whose start is nearest the message's time
    TSynthItem item;
};

// Collects the walk's messages, each with its block.
class TCollect : public TRenderTarget {
public:
    std::vector<TTimedMessage> messages;
    bool Send(int64_t ns, TMidiShortMessage m) override {
        return Add(ns, {TSynthItem::Short, m.Bytes[0], m.Bytes[1], m.Bytes[2], {}, {}});
    }
    bool SendSysEx(int64_t ns, const std::string& message) override {
        return Add(ns, {TSynthItem::SysEx, 0, 0, 0, message, {}});
    }
    bool SendMode(int64_t ns, const TSynthMode& mode) override {
        return Add(ns, {TSynthItem::NewMode, 0, 0, 0, {}, mode});
    }

private:
    bool Add(int64_t ns, TSynthItem item) {
        // Rounds to the nearest frame, then to the nearest block: at 44100 Hz, 1 ms is frame 44,
        // and (44 + 32) / 64 gives block 1, while frame 31 gives block 0. The product is 128 bits
        // wide because the walk runs before the song's length is checked.
        const int64_t frame = int64_t((__int128(ns) * AudioExportRate + 500000000) / 1000000000);
        messages.push_back({(frame + BlockFrames / 2) / BlockFrames, std::move(item)});
        return true;
    }
};

// The synthesizer, its settings and the renderer, released in order.
struct TRenderSynth {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    fluid_file_renderer_t* renderer = nullptr;
    // The renderer uses the synthesizer and the synthesizer uses the settings, so each goes before
    // what it depends on.
    ~TRenderSynth() {
        if (renderer)
            delete_fluid_file_renderer(renderer);
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

// While it lives, what is written to standard output goes to standard
// error: libsndfile prints "Not a valid error number (-1)." on standard
// output when FluidSynth reports a failed write (a full disk) through it,
// and standard output is not the place for a library's words.
class TStandardOutputAside {
public:
    TStandardOutputAside() {
        // Text already buffered belongs to the real standard output, so it leaves before the
        // descriptor changes.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0)
            dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~TStandardOutputAside() {
        // Flushed while the descriptor still points at standard error; later, the library's
        // buffered words would reach the real output.
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    TStandardOutputAside(const TStandardOutputAside&) = delete;
    TStandardOutputAside& operator=(const TStandardOutputAside&) = delete;

private:
    int saved_ = -1;
};

} // namespace

std::string AudioFileTypeOf(const std::string& path) {
    const std::string ext = LowerCase(ExtractFileExt(path));
    if (ext == ".wav")
        return "wav";
    if (ext == ".flac")
        return "flac";
    if (ext == ".ogg" || ext == ".oga")
        return "oga";
    return "";
}

// Empty when the length is allowed, the limit itself included. The report cuts to whole seconds:
// 90061 s reads 25:01:01.
std::string AudioExportLengthProblem(int64_t songNs) {
    if (songNs <= int64_t(AudioExportHoursMax) * 3600 * 1000000000)
        return "";
    const int64_t seconds = songNs / 1000000000;
    char length[32];
    std::snprintf(length, sizeof length, "%lld:%02d:%02d", (long long)(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
    return std::string("the song lasts ") + length + ", longer than the " + std::to_string(AudioExportHoursMax) +
           " hours an audio export takes";
}

std::string ExportAudio(const TSongOutput& song, const std::string& path, const std::function<bool(double)>& progress) {
    const std::string type = AudioFileTypeOf(path);
    if (type.empty())
        return "the file type \"" + ExtractFileExt(path) + "\" is not known (use .wav, .flac or .ogg)";

    // The messages first.
    TCollect walk;
    const int64_t endNs = WalkSong(song, walk);
    if (std::string problem = AudioExportLengthProblem(endNs); !problem.empty())
        return problem;
    // The division drops a partial block and the 1 restores it: 100 frames, tail included, take
    // 100 / 64 + 1 = 2 blocks.
    const int64_t lastBlock =
        (endNs * AudioExportRate / 1000000000 + AudioExportTailSeconds * AudioExportRate) / BlockFrames + 1;

    TFileReplacement target;
    if (std::string error = target.Begin(path, true); !error.empty())
        return error;
    // A WAV header is completed at the end, which a stream cannot take back.
    if (target.IsStream() && type == "wav")
        return "a WAV file cannot be written into a FIFO or device; use .flac or .ogg";
    QuietSynthLibraries();
    TRenderSynth r;
    // Closes the renderer before the target is abandoned, and clears the pointer so that the
    // destructor of r does not delete it again.
    auto fail = [&](const std::string& why) {
        if (r.renderer)
            delete_fluid_file_renderer(r.renderer);
        r.renderer = nullptr;
        target.Abandon();
        return why;
    };
    // FluidSynth reads these when the synthesizer and the renderer are made, so they are set
    // before both.
    fluid_settings_setnum(r.settings, "synth.sample-rate", AudioExportRate);
    fluid_settings_setstr(r.settings, "audio.file.name", target.WritePath().c_str());
    fluid_settings_setstr(r.settings, "audio.file.type", type.c_str());
    fluid_settings_setstr(r.settings, "audio.file.format", type == "oga" ? "float" : "s16");
    fluid_settings_setint(r.settings, "audio.period-size", BlockFrames);
    SetSongSynthSettings(r.settings);
    r.synth = new_fluid_synth(r.settings);
    if (!r.synth)
        return fail("the synthesizer could not be made");
    const TSoundFontLoad bank = LoadSoundFont(r.synth, SoundFontFor(song.Bank), "");
    if (bank.Id == FLUID_FAILED)
        return fail(bank.Report.empty() ? "no General MIDI SoundFont could be loaded"
                                        : bank.Report + ", and no other SoundFont loads");
    // With a bank loaded, the report is only a warning and the export goes on.
    if (!bank.Report.empty())
        std::fprintf(stderr, "velmora: %s\n", bank.Report.c_str());
    // Cleared so that an error left by earlier calls is not taken for the renderer's.
    errno = 0;
    r.renderer = new_fluid_file_renderer(r.synth);
    if (!r.renderer) {
        // A full disk fails the header's write already.
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)
            return fail("the file could not be written (" + std::string(std::strerror(error)) + ")");
        return fail("the file could not be opened for writing" +
                    (error ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
    }
    // Made after r and so destroyed before it; the explicit deletes, in fail and after the loop,
    // close the file while the redirection still holds.
    const TStandardOutputAside aside;

    TSynthPort port(r.synth);
    size_t next = 0;
    // Progress (and the chance to cancel) every 256 blocks: 0.37 s of sound.
    constexpr int64_t step = 256;
    for (int64_t block = 0; block < lastBlock; ++block) {
        // A message for block 3 is delivered once blocks 0 to 2 are rendered. The index only moves
        // forward, so a message out of time order would wait behind its predecessor.
        for (; next < walk.messages.size() && walk.messages[next].block <= block; ++next)
            port.Deliver(walk.messages[next].item);
        // EIO stands in when errno is 0, which would otherwise read as success.
        if (fluid_file_renderer_process_block(r.renderer) != FLUID_OK)
            return fail("the file could not be written (" + std::string(std::strerror(errno ? errno : EIO)) + ")");
        if (progress && block % step == 0 && !progress(double(block) / double(lastBlock)))
            return fail("cancelled");
    }
    // Closing completes the file, a WAV header included, so it has to precede Commit.
    delete_fluid_file_renderer(r.renderer); // closes the file
    r.renderer = nullptr;
    if (std::string error = target.Commit(); !error.empty())
        return error;
    // The file is already committed, so the answer is ignored: it is too late to cancel.
    if (progress)
        progress(1.0);
    return "";
}
