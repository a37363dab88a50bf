// Score archives: .mscz archives unpacked into a fresh folder that nothing
// escapes, compressed MusicXML read from memory, and the limits that keep a
// hostile archive from filling the disk or the memory.
#include "load/ScoreArchive.h"
#include "musicxml/ScoreSupport.h"

#include <zip.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// One entry for MakeArchive. A symbolic link keeps its target in bytes, as ZIP archives from Unix
// do.
struct Entry {
    std::string name;
    std::string bytes;
    bool symbolicLink = false;
    zip_int32_t method = ZIP_CM_DEFAULT;
};

// Writes a ZIP archive of the entries.
void MakeArchive(const std::string& path, const std::vector<Entry>& entries) {
    // libzip only collects the entries here and writes the file in zip_close, so a failure to
    // write shows up at the last line and not at zip_file_add.
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const Entry& e : entries) {
        // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it, and
        // reads it as late as zip_close. The entries must therefore outlive this function's last
        // line.
        zip_source_t* source = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << e.name;
        zip_set_file_compression(z, zip_uint64_t(index), e.method, 9);
        // For Unix the file mode sits in the upper 16 bits of the external attributes, hence the
        // shift. Without S_IFLNK there the entry would be an ordinary file holding the target's
        // path.
        if (e.symbolicLink)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Gives the second of two entries the first one's name: libzip writes no
// such archive itself. The names must be of one length.
void NameTwice(const std::string& path, const std::string& first, const std::string& second) {
    // A ZIP archive holds an entry's name twice, in its local header and in the central directory,
    // so the raw bytes are searched to the end. An equal length keeps the stored offsets and name
    // lengths right.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(first.size(), second.size());
    // The search resumes at the place just replaced, so first and second must differ, or it would
    // find the same place again without end.
    for (size_t at = bytes.find(second); at != std::string::npos; at = bytes.find(second, at))
        bytes.replace(at, second.size(), first);
    // The unnamed stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// C4 and E4 last one beat, G4 two. At 480 ticks a beat they start at 0, 480 and 960, which is the
// "0+60 480+64 960+67" that the tests below expect from Onsets.
const std::string Tune = OnePart(Measure(1, Note("C4", 1) + Note("E4", 1) + Note("G4", 2), true));

} // namespace

// Points USERPROFILE at the test's own folder, since a loaded .mscz is unpacked below its "Xml"
// folder. Tests can then plant files there, look for leftovers, or make that place unusable.
class Archive : public ScoreFixture {
public:
    void SetUp() override {
        ScoreFixture::SetUp();
        setenv("USERPROFILE", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("USERPROFILE");
        ScoreFixture::TearDown();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Takes Length bytes and not the whole of Data, so that two conversions are compared by their
    // image alone.
    std::string Image() const {
        const TMidiData& image = Song().MidiData;
        return std::string(reinterpret_cast<const char*>(image.Data.data()), size_t(image.Length));
    }
};

// Harmful entries are left out without failing the archive: the result is "" and the two good
// entries are unpacked. From "out", the name parts/../../escaped2.txt goes down one folder and up
// two, so it would land beside "out".
TEST_F(Archive, NoEntryIsWrittenOutsideItsFolder) {
    const std::string folder = Path("out");
    MakeArchive(Path("a.mscz"), {{"tune.mscx", Tune},
                                 {"parts/bass.txt", "b"},
                                 {"../escaped.txt", "x"},
                                 {"parts/../../escaped2.txt", "x"},
                                 {Path("absolute.txt"), "x"},
                                 {"back\\slash.txt", "x"},
                                 {"link", "/etc/passwd", true}});
    EXPECT_EQ(ExtractScoreArchive(Path("a.mscz"), folder), "");
    EXPECT_EQ(ReadAll(folder + "/tune.mscx"), Tune);
    EXPECT_EQ(ReadAll(folder + "/parts/bass.txt"), "b");
    // The first three names would lie beside "out", the last two within it. symlink_status looks
    // at the link itself; following it would test the link's target instead.
    for (const char* name : {"escaped.txt", "escaped2.txt", "absolute.txt", "out/back\\slash.txt", "out/link"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
}

TEST_F(Archive, LimitsAndDamage) {
    std::vector<Entry> many;
    // Counting from 0 to 10000 inclusive makes 10001 entries, one more than the limit.
    for (int i = 0; i <= 10000; ++i)
        many.push_back({"e" + std::to_string(i), ""});
    MakeArchive(Path("many.mscz"), many);
    // 4 << 20 is 4194304 zero bytes, which would have to take at least 4195 bytes to stay within
    // 1000:1. Deflate cannot pass about 1032:1, too close to the limit for a clear case, while
    // bzip2 goes far beyond it.
    MakeArchive(Path("bomb.mscz"), {{"bomb.xml", std::string(4 << 20, '\0'), false, ZIP_CM_BZIP2}});
    // Seven bytes: the signature of a local header and three more, with no central directory.
    std::ofstream(Path("damaged.mscz"), std::ios::binary) << std::string("PK\3\4\1\2\3", 7);
    std::string archive = ReadAll(Path("many.mscz"));
    // The central directory stands at the end of a ZIP archive, so the first half has lost it.
    std::ofstream(Path("cut.mscz"), std::ios::binary) << archive.substr(0, archive.size() / 2);

    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"many.mscz", "it holds more than 10000 entries"},
        {"bomb.mscz", "an entry is compressed more than 1000:1"},
        {"damaged.mscz", "Not a zip archive"},
        {"cut.mscz", "Not a zip archive"},
    };
    // Unpacking to a folder and reading into memory must refuse the same archive with the same
    // words, whatever its extension.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractScoreArchive(Path(c.file), Path("out")), c.reason) << c.file;
        std::string bytes;
        EXPECT_EQ(ReadCompressedScore(Path(c.file), bytes), c.reason) << c.file;
    }
    // Loading one reports it, and the next song loads.
    Convert(ReadAll(Path("bomb.mscz")), "bomb.mscz");
    EXPECT_EQ(Report(), "Assert Failed: The archive \"bomb.mscz\" could not be read: an entry is compressed more "
                        "than 1000:1");
    // An empty report shows that the failure before it was not carried over into this load.
    Convert(Tune);
    EXPECT_EQ(Report(), "");
}

TEST_F(Archive, AScoreArchiveConvertsFromAFolderOfItsOwn) {
    MakeArchive(Path("tune.mscz"), {{"tune.mscx", Tune}, {"thumbnail.png", "png"}});
    // An older extraction of the same name is never read.
    std::filesystem::create_directories(dir / "Xml");
    // "stale" is no XML, so reading this file in place of the fresh one would show up as a report
    // and as missing notes.
    std::ofstream(Path("Xml/tune.mscx")) << "stale";
    Convert(ReadAll(Path("tune.mscz")), "tune.mscz");
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 480+64 960+67");
    // The extraction is gone again; only the stale file stays.
    std::vector<std::string> left;
    // Lists folders as well as files, so a leftover extraction folder would appear beside the
    // stale file.
    for (const auto& e : std::filesystem::directory_iterator(dir / "Xml"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"tune.mscx"});
}

TEST_F(Archive, ACompressedScoreConvertsLikeItsPlainFile) {
    const std::string plain = ReadAll(VELMORA_TESTDATA "/musicxml-suite/61b-MultipleLyrics.xml");
    // The plain file's conversion is the reference. Its image is copied out before the next
    // Convert replaces the song, and a report here stops the test, as there would be nothing sound
    // to compare with.
    Convert(plain, "plain.xml");
    ASSERT_EQ(Report(), "");
    const std::string image = Image();

    // Names two rootfiles, of which the first counts. In the first case below other.xml comes
    // earlier in the archive, so choosing by archive order would pick the wrong entry.
    const std::string container = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container><rootfiles>"
                                  "<rootfile full-path=\"music/song.musicxml\" media-type=\"application/"
                                  "vnd.recordare.musicxml+xml\"/><rootfile full-path=\"other.xml\"/>"
                                  "</rootfiles></container>";
    // The second case has no container: notes/readme.xml is passed over because it lies in a
    // folder, song.XML is taken despite its capitals, and later.xml comes too late.
    const struct {
        const char* name;
        std::vector<Entry> entries;
    } cases[] = {
        {"the container's first rootfile",
         {{"mimetype", "application/vnd.recordare.musicxml"},
          {"META-INF/container.xml", container},
          {"other.xml", "<not a score/>"},
          {"music/song.musicxml", plain}}},
        {"the first score at the top level",
         {{"notes/readme.xml", "<x/>"}, {"song.XML", plain}, {"later.xml", "<x/>"}}},
    };
    for (const auto& c : cases) {
        MakeArchive(Path("song.mxl"), c.entries);
        Convert(ReadAll(Path("song.mxl")), "song.mxl");
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Image(), image) << c.name;
    }

    // The suite's own compressed score.
    Convert(ReadAll(VELMORA_TESTDATA "/musicxml-suite/90a-Compressed-MusicXML.mxl"), "suite.mxl");
    EXPECT_EQ(Report(), "");
    EXPECT_FALSE(Onsets().empty());

    // Without a container and without a score at the top level there is nothing to choose.
    MakeArchive(Path("empty.mxl"), {{"readme.txt", "no score"}});
    Convert(ReadAll(Path("empty.mxl")), "empty.mxl");
    EXPECT_EQ(Report(), "Assert Failed: The archive \"empty.mxl\" could not be read: it holds no MusicXML score");
    // The container promises a score that the archive lacks, so the report gives the path of its
    // first rootfile.
    MakeArchive(Path("missing.mxl"), {{"META-INF/container.xml", container}});
    Convert(ReadAll(Path("missing.mxl")), "missing.mxl");
    EXPECT_EQ(Report(), "Assert Failed: The archive \"missing.mxl\" could not be read: its score "
                        "\"music/song.musicxml\" is missing");
}

TEST_F(Archive, AnArchiveWhoseLocalHeadersDifferFromItsDirectoryOpens) {
    // Archivers on macOS write local headers that do not repeat the central
    // directory exactly (here: another modification time in the first
    // entry's local header). Such an archive is valid: its entries are read
    // through the directory, and the archive checks of our own still apply.
    MakeArchive(Path("mac.mxl"), {{"tune.xml", Tune}, {"__MACOSX/._tune.xml", "resource fork"}});
    std::string bytes = ReadAll(Path("mac.mxl"));
    // Makes sure that a local header starts at byte 0, as the offsets 10 and 12 below count from
    // there.
    ASSERT_EQ(bytes.compare(0, 4, "PK\3\4"), 0);
    // XOR with a value other than zero changes the byte whatever it held, so the header is certain
    // to differ from the directory.
    bytes[10] = char(bytes[10] ^ 0x21); // the local header's modification time
    bytes[12] = char(bytes[12] ^ 0x01); // and date
    std::ofstream(Path("mac.mxl"), std::ios::binary) << bytes;
    std::ofstream(Path("mac.mscz"), std::ios::binary) << bytes;

    std::string score;
    EXPECT_EQ(ReadCompressedScore(Path("mac.mxl"), score), "");
    EXPECT_EQ(score, Tune);
    EXPECT_EQ(ExtractScoreArchive(Path("mac.mscz"), Path("out")), "");
    Convert(bytes, "mac.mxl");
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 480+64 960+67");
}

TEST_F(Archive, EachFailureIsOneLineInTheArchivesTerms) {
    // The names differ in their last letter only, because libzip refuses a repeated name.
    // NameTwice then turns the second into the first.
    MakeArchive(Path("dup.mxl"), {{"score.xml", Tune}, {"score.xmZ", Tune}});
    NameTwice(Path("dup.mxl"), "score.xml", "score.xmZ");
    MakeArchive(Path("dup.mscz"), {{"dup.mscx", Tune}, {"dup.mscZ", Tune}});
    NameTwice(Path("dup.mscz"), "dup.mscx", "dup.mscZ");
    // Two scores at the top level and neither named after the archive: the choice is open, so the
    // load fails. The report sorts them, A before B, and leaves out the one in a folder.
    MakeArchive(Path("two.mscz"), {{"B.mscx", Tune}, {"A.mscx", Tune}, {"excerpts/bass.mscx", Tune}});
    MakeArchive(Path("none.mscz"), {{"thumbnail.png", "png"}});
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"dup.mxl", "it holds two entries named score.xml"},
        {"dup.mscz", "it holds two entries named dup.mscx"},
        {"two.mscz", "no two.mscx inside; it holds A.mscx, B.mscx"},
        {"none.mscz", "no none.mscx inside; it holds no .mscx score"},
    };
    for (const auto& c : cases) {
        Convert(ReadAll(Path(c.file)), c.file);
        EXPECT_EQ(Report(), "Assert Failed: The archive \"" + std::string(c.file) + "\" could not be read: " + c.reason)
            << c.file;
        // No parse error follows the archive's.
        EXPECT_EQ(window->reports.size(), 1u) << c.file;
    }

    // No folder to unpack into (it lies under a file): the report says
    // where it was to be, not 'the folder "" could not be made'.
    MakeArchive(Path("song.mscz"), {{"song.mscx", Tune}});
    // A regular file stands where the folder is expected, so "Xml" cannot be created below it.
    std::ofstream(dir / "file") << "x";
    setenv("USERPROFILE", (dir / "file").c_str(), 1);
    Convert(ReadAll(Path("song.mscz")), "song.mscz");
    EXPECT_EQ(Report(), "Assert Failed: The archive \"song.mscz\" could not be read: a folder to unpack it into could "
                        "not be made in \"" +
                            (dir / "file" / "Xml").string() + "\"");
}

TEST_F(Archive, ARenamedScoreArchiveAndAnEscapedRootfileStillConvert) {
    // A .mscz renamed after it was saved: its only score is used.
    MakeArchive(Path("renamed.mscz"),
                {{"MyScore.mscx", Tune}, {"Excerpts/part.mscx", "<x/>"}, {"Thumbnails/thumbnail.png", "png"}});
    // Unlike two.mscz above, this archive has a single score at its top level; the one under
    // Excerpts does not count against it.
    Convert(ReadAll(Path("renamed.mscz")), "renamed.mscz");
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 480+64 960+67");

    // The container's full-path is an attribute value: entities and
    // character references stand for their characters.
    for (const char* path : {"a&amp;b.xml", "a&#38;b.xml", "a&#x26;b.xml"}) {
        const std::string container =
            "<container><rootfiles><rootfile full-path=\"" + std::string(path) + "\"/></rootfiles></container>";
        MakeArchive(Path("amp.mxl"), {{"META-INF/container.xml", container}, {"a&b.xml", Tune}});
        Convert(ReadAll(Path("amp.mxl")), "amp.mxl");
        EXPECT_EQ(Report(), "") << path;
        EXPECT_EQ(Onsets(), "0+60 480+64 960+67") << path;
    }
}
