// Tokenizer throughput: a score of about 5 MB, made by repeating the measures
// of a test-suite score, is read symbol by symbol from its file.
//
//   xml_tokenizer_bench [--score=path] [benchmark options]
#include "musicxml/XmlTokenizer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Read by MakeBigScore, so main puts a --score path here before calling it.
std::string SourceScore = VELMORA_TESTDATA "/musicxml-suite/41c-StaffGroups.xml";
std::string BigScore;
int64_t BigScoreBytes = 0;

// The source score with its measures repeated until it holds about 5 MB.
bool MakeBigScore() {
    std::ifstream in(SourceScore, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string score = buffer.str();
    const size_t first = score.find("<measure");
    const size_t last = score.rfind("</measure>");
    // An unreadable file leaves score empty, so it ends here too.
    if (first == std::string::npos || last == std::string::npos || last < first) {
        std::cerr << "no measures in " << SourceScore << "\n";
        return false;
    }
    const size_t end = last + std::string("</measure>").size();
    const std::string measures = score.substr(first, end - first);
    std::string big = score.substr(0, first);
    // Whole blocks are appended, so the size overshoots by less than one block: a 1,000-byte head
    // and 20,000-byte block stop after 250 copies, at 5,001,000 bytes.
    while (big.size() < 5 * 1000 * 1000)
        big += measures;
    big += score.substr(end);

    char name[] = "/tmp/velmora-xml-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return false;
    // mkstemp has already created the file; only its name is needed from here on.
    close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a benchmark opens it.
    std::ofstream(name, std::ios::binary) << big;
    BigScore = name;
    BigScoreBytes = int64_t(big.size());
    return true;
}

void TokenizeScore(benchmark::State& state) {
    UnitXml::XmlInit();
    int64_t symbols = 0;
    for (auto _ : state) {
        UnitXml::XmlStateData.Utf16BigEndian = UnitXml::XmlStateData.Utf16LittleEndian = false;
        UnitXml::XmlOpenFile(BigScore);
        UnitXml::XmlLineNumber = 1;
        // Restarted on each pass, so the counter reports one pass, not the sum; the end symbol
        // isn't counted.
        symbols = 0;
        while (UnitXml::NextSymbol().State != UnitXml::XmlStateEnd)
            ++symbols;
        UnitXml::XmlCloseFile();
        benchmark::DoNotOptimize(symbols);
    }
    // Every iteration reads the whole file, so the total is iterations times its size.
    state.SetBytesProcessed(state.iterations() * BigScoreBytes);
    state.counters["symbols"] = double(symbols);
    state.counters["MB"] = double(BigScoreBytes) / 1e6;
}
BENCHMARK(TokenizeScore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // rfind from position 0 matches only a leading "--score=", whose 8 characters are cut off; the
    // last such option wins.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--score=", 0) == 0)
            SourceScore = std::string(argv[i]).substr(8);
    benchmark::Initialize(&argc, argv);
    if (!MakeBigScore())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(BigScore.c_str());
    return 0;
}
