// Hostile score shapes, generated here and loaded as the player loads a
// song, each in a child process of its own: the time the load takes and the
// child's peak memory (its maximum resident set size).
//
//   hostile_score_bench [FOLDER]
//
// writes the shapes into FOLDER (a fresh temporary folder by default,
// removed afterwards) and prints one line per shape:
//   shape=NAME file_kb=K score_kb=S ms=T peak_rss_mb=R reports=N
//
// Shapes: thirty nested repeats around one long comment (100 KB and 950 KB),
// the same around 950 KB of empty tags, a compressed score (.mxl) whose
// credit-words hold 250 MB of text, and one that holds 240 MB of empty tags.
#include "QuietWindow.h"
#include "load/SongLoader.h"

#include <zip.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

const std::string Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n";
const std::string PartList = "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>\n";
const std::string FirstMeasure = "<measure number=\"0\"><attributes><divisions>1</divisions></attributes>"
                                 "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration>"
                                 "</note></measure>\n";

// Thirty forward repeats, the content, thirty backward repeats.
std::string NestedRepeats(const std::string& content) {
    std::string score = Head + PartList + "<part id=\"P1\">\n" + FirstMeasure;
    for (int m = 1; m <= 30; ++m)
        score += "<measure number=\"" + std::to_string(m) +
                 "\"><barline location=\"left\"><repeat direction=\"forward\"/></barline></measure>\n";
    score += "<measure number=\"31\">" + content + "</measure>\n";
    for (int m = 32; m <= 61; ++m)
        score += "<measure number=\"" + std::to_string(m) +
                 "\"><barline location=\"right\"><repeat direction=\"backward\"/></barline></measure>\n";
    return score + "</part>\n</score-partwise>\n";
}

std::string Comment(size_t bytes) { return "<!-- " + std::string(bytes, 'c') + " -->"; }

std::string EmptyTags(size_t bytes) {
    std::string tags;
    tags.reserve(bytes + 4);
    while (tags.size() < bytes)
        tags += "<x/>";
    return tags;
}

// Text that deflate packs about 250:1, inside the archive limits: words
// with a random letter now and then.
std::string CreditText(size_t bytes) {
    std::string block;
    while (block.size() < (1u << 20))
        block += "credit ";
    block.resize(1u << 20);
    std::mt19937 random(1);
    for (size_t i = 0; i < block.size(); i += 700)
        block[i] = char('a' + random() % 26);
    std::string text;
    text.reserve(bytes);
    while (text.size() + block.size() <= bytes)
        text += block;
    return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

bool WriteArchive(const std::string& path, const std::string& entry, const std::string& bytes) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(z, entry.c_str(), source, 0) < 0) {
        zip_source_free(source);
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

// Loads path in a child process; prints the shape's line.
void Measure(const std::string& name, const std::string& path, size_t scoreBytes) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        QuietWindow window;
        SetGui(&window);
        auto loader = std::make_unique<TSongLoader>();
        loader->OpenFile(path);
        SetGui(nullptr);
        _exit(window.reports > 255 ? 255 : window.reports);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::printf("shape=%s failed to run\n", name.c_str());
        return;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("shape=%s file_kb=%.0f score_kb=%.0f ms=%.0f peak_rss_mb=%.1f reports=%d\n", name.c_str(),
                double(std::filesystem::file_size(path)) / 1024.0, double(scoreBytes) / 1024.0, ms,
                double(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    bool own = false;
    if (argc > 1) {
        folder = argv[1];
        std::filesystem::create_directories(folder);
    } else {
        char pattern[] = "/tmp/velmora-hostile-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        own = true;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const struct {
        const char* name;
        std::string content;
    } nested[] = {
        {"nested-repeats-comment-100k", Comment(100 * 1024)},
        {"nested-repeats-comment-950k", Comment(950 * 1024)},
        {"nested-repeats-empty-tags-950k", EmptyTags(950 * 1024)},
    };
    for (const auto& n : nested) {
        const std::string score = NestedRepeats(n.content);
        const std::string path = folder + "/" + n.name + ".xml";
        if (WriteFile(path, score))
            Measure(n.name, path, score.size());
    }

    // The score is written and let go before the child starts, so that the
    // child's memory holds only what its load takes.
    const std::string bomb = folder + "/credit-words-250mb.mxl";
    size_t bombBytes = 0;
    {
        const std::string score = Head + "<credit page=\"1\"><credit-words>" + CreditText(size_t(250) << 20) +
                                  "</credit-words></credit>\n" + PartList + "<part id=\"P1\">" + FirstMeasure +
                                  "</part>\n</score-partwise>\n";
        if (WriteArchive(bomb, "score.xml", score))
            bombBytes = score.size();
    }
    if (bombBytes > 0)
        Measure("credit-words-250mb-mxl", bomb, bombBytes);

    // No repeat at all, but 240 MB of empty tags (with a letter changed now
    // and then, so that the archive's limits let it pass): three plain
    // readings of 60 million symbols.
    const std::string tags = folder + "/empty-tags-240mb.mxl";
    size_t tagsBytes = 0;
    {
        std::string block;
        while (block.size() < (1u << 20))
            block += "<x/>";
        std::mt19937 random(2);
        for (size_t i = 1; i < block.size(); i += 1200)
            block[i] = char('a' + random() % 26);
        std::string body;
        body.reserve(size_t(240) << 20);
        for (int i = 0; i < 240; ++i)
            body += block;
        const std::string score = Head + PartList + "<part id=\"P1\">" + FirstMeasure + "<measure number=\"1\">" +
                                  body + "</measure></part>\n</score-partwise>\n";
        if (WriteArchive(tags, "score.xml", score))
            tagsBytes = score.size();
    }
    if (tagsBytes > 0)
        Measure("empty-tags-240mb-mxl", tags, tagsBytes);

    if (own)
        std::filesystem::remove_all(folder);
    return 0;
}
