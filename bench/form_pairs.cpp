// tifsrc on the same page in two forms, side by side: the classic form
// beside its BigTIFF copy (tiffcp -8), and orientation 1 beside a copy that
// says the page is turned a quarter (orientation 6).  Each pair is decoded
// in turns within every iteration, so that the ratio compares decodes made
// moments apart; the peak bytes are the reference host's accounting from
// the open to the shutdown.  At the end a Markdown table of the ratios.
//
//   tifsrc_bench_forms [benchmark flags] INPUT_DIR
//
// INPUT_DIR holds the pages (NAME.tif) and their copies, bigtiff/NAME.tif
// and turned/NAME.tif (scripts/make_bench_inputs.sh makes them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "reference_host.h"

namespace {

struct Pair {
    std::string name, form; // form: "bigtiff" or "turned"
    std::vector<uint8_t> plain, other;
    size_t plainPeak = 0, otherPeak = 0;
    std::vector<double> plainSeconds, otherSeconds;
    int64_t pixels = 0;
};

std::vector<Pair> pairs;

// Every row of page 1, through the exported functions over a memory stream;
// the pixels delivered (0 when the page cannot be read) and the peak bytes.
int64_t decodeAll(const std::vector<uint8_t> &bytes, size_t *peak) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::overBytes(bytes.data(), bytes.size()));
    if (!doc.open()) return 0;
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    if (kind != SRC_OBJECT_PAGE_IMAGE || image == nullptr) return 0;
    std::vector<uint8_t> row(size_t(image->rowBytes));
    for (int32_t y = 0; y < image->height; ++y) image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data());
    benchmark::DoNotOptimize(row.data());
    const int64_t pixels = int64_t(image->width) * image->height;
    doc.close();
    if (peak != nullptr) *peak = doc.services().peakBytes();
    return pixels;
}

double secondsOf(const std::vector<uint8_t> &bytes) {
    const auto start = std::chrono::steady_clock::now();
    decodeAll(bytes, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State &state, Pair *p) {
    for (auto _ : state) {
        const double a = secondsOf(p->plain), b = secondsOf(p->other);
        p->plainSeconds.push_back(a);
        p->otherSeconds.push_back(b);
        state.SetIterationTime(a + b);
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(p->pixels) * 2, benchmark::Counter::kIsIterationInvariantRate);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void printTable() {
    std::printf("\n| form | page | Mpixel | classic / orientation 1: ms | copy: ms | time ratio | peak KiB | copy's peak KiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Pair &p : pairs) {
        const double a = median(p.plainSeconds) * 1e3, b = median(p.otherSeconds) * 1e3;
        std::printf("| %s | %s | %.2f | %.2f | %.2f | %.2f | %zu | %zu |\n", p.form.c_str(), p.name.c_str(),
                    double(p.pixels) / 1e6, a, b, a > 0 ? b / a : 0.0, p.plainPeak / 1024, p.otherPeak / 1024);
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tifsrc_bench_forms [benchmark flags] INPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::vector<std::string> names;
    for (const char *form : {"bigtiff", "turned"}) {
        if (!std::filesystem::is_directory(dir / form)) continue;
        names.clear();
        for (const auto &e : std::filesystem::directory_iterator(dir / form)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            Pair p;
            p.name = name;
            p.form = form;
            p.plain = refhost::readFileBytes((dir / name).string());
            p.other = refhost::readFileBytes((dir / form / name).string());
            p.pixels = decodeAll(p.plain, &p.plainPeak);
            if (p.pixels == 0 || decodeAll(p.other, &p.otherPeak) != p.pixels) {
                std::fprintf(stderr, "tifsrc_bench_forms: %s/%s cannot be read as its page is\n", form, name.c_str());
                return 1;
            }
            pairs.push_back(std::move(p));
        }
    }
    for (Pair &p : pairs)
        benchmark::RegisterBenchmark((p.form + "/" + p.name).c_str(), run, &p)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    return 0;
}
