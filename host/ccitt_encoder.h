// The one CCITT encoder: modified Huffman and Group 3 rows (ITU-T T.4,
// one- and two-dimensional) and Group 4 rows (ITU-T T.6), for the fixtures of tests,
// fuzz seeds and benchmarks, and the bilevel pages of the CLI's PDFs (a row
// at a time, G4Encoder).  Plain and small rather than fast; its output
// only has to be valid, the oracle tests check decoding against libtiff and
// the CLI's tests the PDFs against Poppler, MuPDF and Ghostscript.  It
// carries its own table of the T.4 run-length code words, so that a fixture
// never depends on the decoder's tables.  Not part of the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace refhost::ccitt {

using Row = std::vector<uint8_t>; // one byte a pixel: 0 white, 1 black
using Runs = std::vector<int>;    // run lengths of a row, the first one white (0 when the row begins black)

inline constexpr const char *kEol = "000000000001";

// Bits, first bit in the most significant bit of each byte.
class BitWriter {
public:
    void put(const std::string &code); // '0' and '1', anything else is skipped
    void put(uint32_t value, int length);
    void putBit(bool bit);
    void alignTo(size_t boundary);     // zero bits up to the next multiple of `boundary` bits
    size_t bitCount() const { return bits_; }
    // The bytes so far, the last one padded with zero bits; the writer starts empty again.
    std::vector<uint8_t> take();
    // The whole bytes so far, appended to `out`; a partial last byte stays.
    void takeWhole(std::vector<uint8_t> &out);

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// The T.4 code word of a terminating run (0 to 63) or of a make-up run (a
// multiple of 64 from 64 to 2560); "" for anything else.
const char *terminatingCode(int colour, int run);
const char *makeUpCode(int colour, int run);

// One run of one colour (0 white, 1 black): make-up codes of 2560 while the
// run is at least that long, one more make-up code for the rest's multiple
// of 64, then the terminating code.
void putRun(BitWriter &w, int colour, int run);
Runs runsOf(const Row &row);

enum class OneD {
    MH,      // every row byte-aligned, no EOL
    G3,      // an EOL before every row
    G3Fill,  // an EOL before every row, ending on a byte boundary (T4Options bit 2)
    G3NoEol, // rows back to back, neither EOL nor alignment
};

// One-dimensional coding of rows given by their runs, then `eolsAtEnd` EOLs.
std::vector<uint8_t> encodeRuns(const std::vector<Runs> &rows, OneD coding, int eolsAtEnd = 0);
std::vector<uint8_t> encodeMH(const std::vector<Row> &rows);
std::vector<uint8_t> encodeG3(const std::vector<Row> &rows, bool fillBits, int eolsAtEnd = 0);
// Group 4: every row against the one above, the first against an all-white
// row; the data ends with an end-of-facsimile-block (two EOLs).
std::vector<uint8_t> encodeG4(const std::vector<Row> &rows);
// The same, a row at a time, for writers that hold no page: the bytes come
// out as they are complete, the end-of-facsimile-block with finish().
class G4Encoder {
public:
    explicit G4Encoder(size_t width) : ref_(width, 0) {}
    void row(const Row &cur);
    void finish();
    void takeWhole(std::vector<uint8_t> &out) { w_.takeWhole(out); }
    std::vector<uint8_t> take() { return w_.take(); }

private:
    BitWriter w_;
    Row ref_;
};
// Group 3 two-dimensional: an EOL before every row (ending on a byte
// boundary with fill bits) and a tag bit: every k-th row from the first is
// coded one-dimensionally (1), the others against the row above (0), the
// first against an all-white row.
std::vector<uint8_t> encodeG3TwoD(const std::vector<Row> &rows, bool fillBits, int k = 4);

} // namespace refhost::ccitt
