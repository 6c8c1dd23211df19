// tifsrc on the same page in two forms, side by side: the classic form
// beside its BigTIFF copy (tiffcp -8), and orientation 1 beside a copy that
// says the page is turned a quarter (orientation 6).  Each pair is decoded
// in turns within every iteration, so that the ratio compares decodes made
// moments apart; the peak bytes are the reference host's accounting from
// the open to the shutdown.  At the end a Markdown table of the ratios.
//
// Each turned pair also times a floor: the least any reader that hands
// turned rows to a host does beyond the unturned delivery.  The unturned
// page's delivered rows (kept once) are transposed into the turned page's
// rows by blocked SSE2 transposes (16 x 16 bytes; bits through the bytes'
// sign bits; RGB in 16 x 16 pixel blocks), then each turned row is copied
// into the host's row buffer.  (unturned + floor) / unturned above 1.5
// means no turn can meet that ratio on the page.
//
//   tifsrc_bench_forms [benchmark flags] INPUT_DIR
//
// INPUT_DIR holds the pages (NAME.tif) and their copies, bigtiff/NAME.tif
// and turned/NAME.tif (scripts/make_bench_inputs.sh makes them).
#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
    std::vector<double> plainSeconds, otherSeconds, floorSeconds;
    int64_t pixels = 0;
    // The floor's page: the unturned delivery, rows padded to whole blocks.
    int32_t width = 0, height = 0, bits = 0, rowBytes = 0;
    int32_t paddedWidth = 0, paddedHeight = 0, storedStride = 0, turnedStride = 0;
    std::vector<uint8_t> stored, turned;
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

// The unturned page's delivered rows, into rows padded to 16 pixels (and
// 16 bytes) of blocks, its height to 16 rows; the turned buffer to match.
bool keepStored(Pair &p) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::overBytes(p.plain.data(), p.plain.size()));
    if (!doc.open()) return false;
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    if (kind != SRC_OBJECT_PAGE_IMAGE || image == nullptr) return false;
    p.width = image->width;
    p.height = image->height;
    p.bits = image->bitsPerPixel;
    p.rowBytes = image->rowBytes;
    if (p.bits != 1 && p.bits != 8 && p.bits != 24) return false;
    const int32_t unit = p.bits == 1 ? 128 : 16; // pixels a block spans
    p.paddedWidth = (p.width + unit - 1) / unit * unit;
    p.paddedHeight = (p.height + unit - 1) / unit * unit;
    p.storedStride = int32_t(int64_t(p.paddedWidth) * p.bits / 8);
    p.turnedStride = int32_t(int64_t(p.paddedHeight) * p.bits / 8) + 4; // RGB stores 4 bytes a pixel
    p.stored.assign(size_t(p.storedStride) * p.paddedHeight, 0);
    p.turned.assign(size_t(p.turnedStride) * p.paddedWidth, 0);
    for (int32_t y = 0; y < p.height; ++y)
        image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, p.stored.data() + size_t(y) * p.storedStride);
    doc.close();
    return true;
}

// Sixteen rows of 16 bytes as sixteen columns: r[j] becomes byte j of
// every row.
inline void transpose16(__m128i *r) {
    __m128i b[16], c[16], d[16];
    for (int k = 0; k < 8; ++k) {
        b[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int g = 0; g < 4; ++g)
        for (int h = 0; h < 2; ++h) {
            c[4 * g + 2 * h] = _mm_unpacklo_epi16(b[4 * g + h], b[4 * g + h + 2]);
            c[4 * g + 2 * h + 1] = _mm_unpackhi_epi16(b[4 * g + h], b[4 * g + h + 2]);
        }
    for (int g = 0; g < 2; ++g)
        for (int h = 0; h < 4; ++h) {
            d[8 * g + 2 * h] = _mm_unpacklo_epi32(c[8 * g + h], c[8 * g + h + 4]);
            d[8 * g + 2 * h + 1] = _mm_unpackhi_epi32(c[8 * g + h], c[8 * g + h + 4]);
        }
    for (int m = 0; m < 8; ++m) {
        r[2 * m] = _mm_unpacklo_epi64(d[m], d[m + 8]);
        r[2 * m + 1] = _mm_unpackhi_epi64(d[m], d[m + 8]);
    }
}

// Stored column c becomes turned row c (a transposition: every quarter
// turn moves the same bytes, only in another order).
void transposeFloor(Pair &p) {
    const uint8_t *in = p.stored.data();
    uint8_t *out = p.turned.data();
    const int64_t is = p.storedStride, os = p.turnedStride;
    if (p.bits == 8) {
        for (int32_t y0 = 0; y0 < p.paddedHeight; y0 += 16)
            for (int32_t x0 = 0; x0 < p.paddedWidth; x0 += 16) {
                __m128i v[16];
                for (int i = 0; i < 16; ++i)
                    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + (y0 + i) * is + x0));
                transpose16(v);
                for (int j = 0; j < 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (x0 + j) * os + y0), v[j]);
            }
    } else if (p.bits == 1) {
        // 16 stored rows by 16 bytes: one byte transpose gives each byte
        // column's 16 rows in a register (rows ordered so that the sign-bit
        // mask is the turned row's two bytes, first pixel most significant);
        // each of its 8 columns is one mask, the register doubled between.
        for (int32_t y0 = 0; y0 < p.paddedHeight; y0 += 16)
            for (int32_t b0 = 0; b0 < p.storedStride; b0 += 16) {
                __m128i v[16];
                for (int e = 0; e < 16; ++e) {
                    const int32_t y = y0 + (e < 8 ? 7 - e : 23 - e);
                    v[e] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + y * is + b0));
                }
                transpose16(v);
                for (int j = 0; j < 16; ++j) {
                    __m128i r = v[j];
                    for (int t = 0; t < 8; ++t) {
                        const auto m = uint16_t(_mm_movemask_epi8(r));
                        std::memcpy(out + int64_t(8 * (b0 + j) + t) * os + y0 / 8, &m, 2);
                        r = _mm_add_epi8(r, r);
                    }
                }
            }
    } else {
        // 4-byte moves in rising order within each turned row: each writes
        // one byte past its pixel, which the next pixel (or the next block
        // row, later) overwrites.
        for (int32_t y0 = 0; y0 < p.paddedHeight; y0 += 16)
            for (int32_t x0 = 0; x0 < p.paddedWidth; x0 += 16)
                for (int32_t x = x0; x < x0 + 16; ++x) {
                    uint8_t *to = out + x * os + 3 * int64_t(y0);
                    const uint8_t *from = in + y0 * is + 3 * int64_t(x);
                    for (int i = 0; i < 16; ++i) {
                        uint32_t px;
                        std::memcpy(&px, from + i * is, 4);
                        std::memcpy(to + 3 * i, &px, 4);
                    }
                }
    }
}

// Every pixel of the floor's turned rows against the stored page's.
bool floorIsTransposed(Pair &p) {
    transposeFloor(p);
    for (int32_t c = 0; c < p.width; ++c) {
        const uint8_t *row = p.turned.data() + int64_t(c) * p.turnedStride;
        for (int32_t y = 0; y < p.height; ++y) {
            const uint8_t *s = p.stored.data() + int64_t(y) * p.storedStride;
            const bool same = p.bits == 1   ? (row[y >> 3] >> (7 - (y & 7)) & 1) == (s[c >> 3] >> (7 - (c & 7)) & 1)
                              : p.bits == 8 ? row[y] == s[c]
                                            : std::memcmp(row + 3 * y, s + 3 * c, 3) == 0;
            if (!same) return false;
        }
    }
    return true;
}

// The floor: the transpose, then each turned row into the host's buffer.
double floorSecondsOf(Pair &p) {
    std::vector<uint8_t> row(size_t(int64_t(p.height) * p.bits + 7) / 8);
    const auto start = std::chrono::steady_clock::now();
    transposeFloor(p);
    for (int32_t c = 0; c < p.width; ++c) {
        std::memcpy(row.data(), p.turned.data() + int64_t(c) * p.turnedStride, row.size());
        benchmark::DoNotOptimize(row.data());
    }
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        const double f = p->form == "turned" ? floorSecondsOf(*p) : 0.0;
        if (p->form == "turned") p->floorSeconds.push_back(f);
        state.SetIterationTime(a + b + f);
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

// The turned pages beside the floor: what the turn costs beyond the
// unturned delivery, and what no turn can do without.
void printFloorTable() {
    std::printf("\n| page | orientation 1: ms | turned: ms | turned ratio | floor: ms | floor ratio | turn / floor |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Pair &p : pairs) {
        if (p.form != "turned") continue;
        const double a = median(p.plainSeconds) * 1e3, b = median(p.otherSeconds) * 1e3;
        const double f = median(p.floorSeconds) * 1e3;
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", p.name.c_str(), a, b, a > 0 ? b / a : 0.0, f,
                    a > 0 ? (a + f) / a : 0.0, f > 0 ? (b - a) / f : 0.0);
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
            if (p.form == "turned" && (!keepStored(p) || !floorIsTransposed(p))) {
                std::fprintf(stderr, "tifsrc_bench_forms: %s has no floor\n", name.c_str());
                return 1;
            }
            pairs.push_back(std::move(p));
        }
    }
    for (Pair &p : pairs)
        benchmark::RegisterBenchmark((p.form + "/" + p.name).c_str(), run, &p)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    printFloorTable();
    benchmark::Shutdown();
    return 0;
}
