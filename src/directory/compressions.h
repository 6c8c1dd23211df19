// The one table of compressions.  Every place that asks about a compression
// expands this list: the Compression enum, whether a page of it is read,
// whether the predictor applies to it, the codec the page decoding starts
// for it (codecs/codec_list.h) and the name tools show.  The codec column is
// only a name here; the directory never needs the codec itself.
//
//   X(enumerator, code, name, read, predictor, codec)
//
// Adding a codec: its header and source in codecs/, its row here, its
// header in codecs/codec_list.h, its tests (docs/design.md).
#pragma once

#include <cstdint>

#define TIFSRC_COMPRESSIONS(X)                                                   \
    X(None, 1, "uncompressed", true, false, RawCodec)                            \
    X(CcittRle, 2, "CCITT modified Huffman", true, false, OneDimensionalCodec)   \
    X(CcittFax3, 3, "CCITT Group 3", true, false, Group3Codec)                   \
    X(CcittFax4, 4, "CCITT Group 4", true, false, Group4Codec)                   \
    X(Lzw, 5, "LZW", true, true, LzwCodec)                                       \
    X(OldJpeg, 6, "old-style JPEG", true, false, OldJpegCodec)                   \
    X(Jpeg, 7, "JPEG", true, false, JpegCodec)                                   \
    X(AdobeDeflate, 8, "Deflate", true, true, DeflateCodec)                      \
    X(NeXT, 32766, "NeXT 2-bit", false, false, NotRead)                          \
    X(CcittRleWord, 32771, "CCITT modified Huffman, word-aligned", false, false, NotRead) \
    X(PackBits, 32773, "PackBits", true, false, PackBitsCodec)                   \
    X(ThunderScan, 32809, "ThunderScan", false, false, NotRead)                  \
    X(Deflate, 32946, "Deflate", true, true, DeflateCodec)                       \
    X(Jbig, 34661, "JBIG", false, false, NotRead)                                \
    X(SgiLog, 34676, "SGI LogLuv", false, false, NotRead)                        \
    X(SgiLog24, 34677, "SGI LogLuv 24", false, false, NotRead)                   \
    X(Jpeg2000, 34712, "JPEG 2000", false, false, NotRead)                       \
    X(Lerc, 34887, "LERC", false, false, NotRead)                                \
    X(Lzma, 34925, "LZMA", false, false, NotRead)                                \
    X(Zstd, 50000, "Zstandard", false, false, NotRead)                           \
    X(Webp, 50001, "WebP", false, false, NotRead)

namespace tifsrc {

enum class Compression : int32_t {
#define TIFSRC_COMPRESSION_ENUMERATOR(e, code, name, read, predictor, codec) e = code,
    TIFSRC_COMPRESSIONS(TIFSRC_COMPRESSION_ENUMERATOR)
#undef TIFSRC_COMPRESSION_ENUMERATOR
};

// Whether pages of compression `code` are read.
constexpr bool compressionRead(int code) {
#define TIFSRC_COMPRESSION_READ(e, c, name, read, predictor, codec) if (code == c) return read;
    TIFSRC_COMPRESSIONS(TIFSRC_COMPRESSION_READ)
#undef TIFSRC_COMPRESSION_READ
    return false;
}

// Whether the compression's rows are differenced by the Predictor tag.
constexpr bool compressionPredicts(int code) {
#define TIFSRC_COMPRESSION_PREDICTS(e, c, name, read, predictor, codec) if (code == c) return predictor;
    TIFSRC_COMPRESSIONS(TIFSRC_COMPRESSION_PREDICTS)
#undef TIFSRC_COMPRESSION_PREDICTS
    return false;
}

// The compression's name, or null for a code the table does not list.
constexpr const char *compressionName(int code) {
#define TIFSRC_COMPRESSION_NAME(e, c, name, read, predictor, codec) if (code == c) return name;
    TIFSRC_COMPRESSIONS(TIFSRC_COMPRESSION_NAME)
#undef TIFSRC_COMPRESSION_NAME
    return nullptr;
}

} // namespace tifsrc
