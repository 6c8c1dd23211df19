/*
 * Turns rows of black and white pixels into CCITT fax data: byte-aligned Huffman rows, Group 3 in
 * one or two dimensions, and Group 4. One-dimensional rows pass from runsOf to putRun, which looks
 * up code words and appends them to a BitWriter. Two-dimensional rows go through G4Row, which
 * compares a row with the one above and falls back on putRun for horizontal mode. The reference
 * row is the state carried between rows, so rows must arrive top to bottom and share one width.
 */
#include "ccitt_encoder.h"

namespace refhost::ccitt {
namespace {

// ITU-T T.4 run-length code words, first bit first.
const char *const kTerminating[2][64] = {
    {"00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
     "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
     "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
     "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
     "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
     "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
     "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
     "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"},
    {"0000110111",   "010",          "11",           "10",           "011",          "0011",
     "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
     "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
     "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
     "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
     "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
     "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
     "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
     "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
     "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
     "000000101100", "000001011010", "000001100110", "000001100111"}};

// Make-up runs 64, 128, ... 1728 by colour.
const char *const kMakeUp[2][27] = {
    {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
     "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
     "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
     "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"},
    {"0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
     "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
     "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
     "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
     "0000001011011", "0000001100100", "0000001100101"}};

// Make-up runs 1792, 1856, ... 2560, the same for both colours.
const char *const kExtendedMakeUp[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                                         "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                                         "000000011101", "000000011110", "000000011111"};

void putEol(BitWriter &w, OneD coding) {
    // The EOL's own 12 bits are counted in advance so that its last bit closes a byte. At bit 5,
    // seven zeros are added, and 12 + 12 ends at bit 24.
    if (coding == OneD::G3Fill)
        while ((w.bitCount() + 12) % 8 != 0) w.putBit(false);
    w.put(kEol);
}

void putRowRuns(BitWriter &w, const Runs &runs, OneD coding) {
    if (coding == OneD::G3 || coding == OneD::G3Fill) putEol(w, coding);
    // Even entries are white and odd ones black, so a row that begins black needs a leading run of
    // 0.
    for (size_t i = 0; i < runs.size(); ++i) putRun(w, int(i % 2), runs[i]);
    if (coding == OneD::MH) w.alignTo(8);
}

} // namespace

void BitWriter::put(const std::string &code) {
    // Characters other than 0 and 1 are skipped, so an empty code word writes nothing.
    for (char c : code)
        if (c == '0' || c == '1') putBit(c == '1');
}

void BitWriter::put(uint32_t value, int length) {
    // Highest bit first: value 5 with length 3 gives 101. The length must not exceed 32, the width
    // of the shifted value.
    for (int i = length - 1; i >= 0; --i) putBit((value >> i) & 1);
}

void BitWriter::putBit(bool bit) {
    // A zeroed byte is added as its first bit arrives, so zero bits need no store and an
    // unfinished last byte is already padded.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
    ++bits_;
}

void BitWriter::alignTo(size_t boundary) {
    while (bits_ % boundary != 0) putBit(false);
}

std::vector<uint8_t> BitWriter::take() {
    std::vector<uint8_t> out;
    out.swap(bytes_);
    bits_ = 0;
    return out;
}

// Appends the finished bytes to out and keeps the partial one. With 19 bits held, two bytes leave
// and bits_ becomes 3, so putBit carries on in the byte now at the front. The position within a
// byte survives, but bitCount and alignTo then count from the remaining data.
void BitWriter::takeWhole(std::vector<uint8_t> &out) {
    const size_t whole = bits_ / 8;
    out.insert(out.end(), bytes_.begin(), bytes_.begin() + std::ptrdiff_t(whole));
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(whole));
    bits_ -= whole * 8;
}

const char *terminatingCode(int colour, int run) {
    return (colour == 0 || colour == 1) && run >= 0 && run < 64 ? kTerminating[colour][run] : "";
}

const char *makeUpCode(int colour, int run) {
    if ((colour != 0 && colour != 1) || run < 64 || run > 2560 || run % 64 != 0) return "";
    // Run 1728 is index 26 of the table by colour; 1792 is index 0 and 2560 index 12 of the shared
    // one.
    return run <= 1728 ? kMakeUp[colour][run / 64 - 1] : kExtendedMakeUp[(run - 1792) / 64];
}

// Splits a run into make-up codes and one terminating code: 5200 becomes 2560, 2560, 64 and 16.
void putRun(BitWriter &w, int colour, int run) {
    while (run >= 2560) {
        w.put(makeUpCode(colour, 2560));
        run -= 2560;
    }
    if (run >= 64) {
        w.put(makeUpCode(colour, run / 64 * 64));
        run %= 64;
    }
    // Written even when the remainder is 0, because a make-up code does not end a run: 64 is
    // make-up 64 followed by terminating 0.
    w.put(terminatingCode(colour, run));
}

// Pixels must be 0 or 1, as they are compared with the current colour. Pixels 1, 1, 0 give runs 0,
// 2, 1, and an empty row gives a single 0.
Runs runsOf(const Row &row) {
    Runs runs;
    int colour = 0, n = 0;
    for (uint8_t p : row) {
        if (p != colour) {
            runs.push_back(n);
            colour ^= 1;
            n = 0;
        }
        ++n;
    }
    runs.push_back(n);
    return runs;
}

std::vector<uint8_t> encodeRuns(const std::vector<Runs> &rows, OneD coding, int eolsAtEnd) {
    BitWriter w;
    for (const Runs &runs : rows) putRowRuns(w, runs, coding);
    // The closing EOLs follow one another without fill bits, even for G3Fill.
    for (int i = 0; i < eolsAtEnd; ++i) w.put(kEol);
    return w.take();
}

std::vector<uint8_t> encodeMH(const std::vector<Row> &rows) {
    std::vector<Runs> runs;
    for (const Row &row : rows) runs.push_back(runsOf(row));
    return encodeRuns(runs, OneD::MH);
}

std::vector<uint8_t> encodeG3(const std::vector<Row> &rows, bool fillBits, int eolsAtEnd) {
    std::vector<Runs> runs;
    for (const Row &row : rows) runs.push_back(runsOf(row));
    return encodeRuns(runs, fillBits ? OneD::G3Fill : OneD::G3, eolsAtEnd);
}

namespace {

// Group 4 coding of one row against the reference row above it.
class G4Row {
public:
    // Keeps references only, so both rows must outlive the object, and ref must be at least as
    // wide as cur because at() checks no upper bound.
    G4Row(BitWriter &w, const Row &ref, const Row &cur) : w_(w), ref_(ref), cur_(cur), width_(int(cur.size())) {}

    void code() {
        // Starting at -1, an imaginary white pixel, lets a change at pixel 0 be found. Every mode
        // moves a0 to the right, so the loop ends at the row width.
        int a0 = -1, colour = 0;
        while (a0 < width_) {
            const int a1 = nextChange(cur_, a0);
            // b1 must be a change to the colour opposite the current one, so changes to the same
            // colour are passed over.
            int b1 = nextChange(ref_, a0);
            while (b1 < width_ && at(ref_, b1) == colour) b1 = nextChange(ref_, b1);
            const int b2 = nextChange(ref_, b1);
            if (b2 < a1) {
                w_.put("0001"); // pass
                // The colour stays as it is, since the current run continues beneath b2.
                a0 = b2;
            } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
                static const char *const vertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
                // The offset -3 to 3 becomes index 0 to 6: a1 = 5 with b1 = 6 picks entry 2, 010.
                w_.put(vertical[a1 - b1 + 3]);
                a0 = a1;
                colour ^= 1;
            } else {
                const int a2 = nextChange(cur_, a1);
                w_.put("001"); // horizontal
                // For the first run a0 is still -1 and counts as 0, otherwise the run would be one
                // pixel too long. After both runs the colour is back where it was, so it is not
                // toggled.
                putRun(w_, colour, a1 - (a0 < 0 ? 0 : a0));
                putRun(w_, colour ^ 1, a2 - a1);
                a0 = a2;
            }
        }
    }

private:
    int at(const Row &r, int x) const { return x < 0 ? 0 : r[size_t(x)]; }
    // The first change after `from`: a pixel whose colour differs from the one before it.
    int nextChange(const Row &r, int from) const {
        for (int x = from + 1; x < width_; ++x)
            if (at(r, x) != at(r, x - 1)) return x;
        return width_;
    }

    BitWriter &w_;
    const Row &ref_, &cur_;
    int width_;
};

} // namespace

std::vector<uint8_t> encodeG4(const std::vector<Row> &rows) {
    BitWriter w;
    if (rows.empty()) return w.take();
    // The first row is coded against an imaginary white line.
    Row ref(rows[0].size(), 0);
    for (const Row &cur : rows) {
        G4Row(w, ref, cur).code();
        ref = cur;
    }
    w.put(kEol);
    w.put(kEol);
    return w.take();
}

// ref_ must already be as wide as cur at the first call; afterwards it holds the row just coded.
void G4Encoder::row(const Row &cur) {
    G4Row(w_, ref_, cur).code();
    ref_ = cur;
}

// Two EOLs form the end-of-block mark, so this belongs after the last row.
void G4Encoder::finish() {
    w_.put(kEol);
    w_.put(kEol);
}

std::vector<uint8_t> encodeG3TwoD(const std::vector<Row> &rows, bool fillBits, int k) {
    BitWriter w;
    if (rows.empty()) return w.take();
    Row ref(rows[0].size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        putEol(w, fillBits ? OneD::G3Fill : OneD::G3);
        // Testing k <= 1 first avoids a division by zero and makes every row one-dimensional. With
        // k = 4, rows 0, 4 and 8 are.
        const bool oneD = k <= 1 || y % size_t(k) == 0;
        w.putBit(oneD);
        if (oneD)
            putRowRuns(w, runsOf(rows[y]), OneD::G3NoEol);
        else
            G4Row(w, ref, rows[y]).code();
        // Updated after one-dimensional rows too, since the next row may be coded against this
        // one.
        ref = rows[y];
    }
    return w.take();
}

} // namespace refhost::ccitt
