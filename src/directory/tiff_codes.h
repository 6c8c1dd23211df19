// The TIFF 6.0 numbers the reader interprets: tags, field types and the
// values of the tags that decide how a page is decoded.
#pragma once

#include <cstdint>

#include "directory/compressions.h"

namespace tifsrc {

enum class Tag : uint32_t {
    NewSubfileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    FillOrder = 266,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    T4Options = 292,
    T6Options = 293,
    ResolutionUnit = 296,
    Software = 305,
    Predictor = 317,
    ColorMap = 320,
    TileWidth = 322,
    TileLength = 323,
    TileOffsets = 324,
    TileByteCounts = 325,
    InkSet = 332,
    ExtraSamples = 338,
    SampleFormat = 339,
    WhitePoint = 318,
    SMinSampleValue = 340,
    SMaxSampleValue = 341,
    JpegTables = 347,
    JpegProc = 512,
    JpegInterchange = 513,
    JpegInterchangeLength = 514,
    JpegRestartInterval = 515,
    JpegQTables = 519,
    JpegDcTables = 520,
    JpegAcTables = 521,
    YCbCrCoefficients = 529,
    YCbCrSubSampling = 530,
    ReferenceBlackWhite = 532,
    GdalNoData = 42113,
};

// Field types as entries carry them.
enum class FieldType : uint32_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7, Long8 = 16 };

enum class Photometric : int32_t {
    Missing = -1,
    WhiteIsZero = 0,
    BlackIsZero = 1,
    Rgb = 2,
    Palette = 3,
    Mask = 4,
    Separated = 5,
    YCbCr = 6,
    CieLab = 8,
};

inline constexpr int32_t kPlanarContiguous = 1;
inline constexpr int32_t kPlanarSeparate = 2;
inline constexpr int32_t kPredictorNone = 1;
inline constexpr int32_t kPredictorHorizontal = 2;
inline constexpr int32_t kFillOrderReversed = 2;   // the bits of every stored byte are in reverse order
inline constexpr int32_t kOrientationTopLeft = 1;
inline constexpr int32_t kOrientationTopRight = 2;    // each stored row runs right to left
inline constexpr int32_t kOrientationBottomRight = 3; // bottom row first, each running right to left
inline constexpr int32_t kOrientationBottomLeft = 4;  // the first stored row is the bottom row
inline constexpr int32_t kOrientationLeftTop = 5;     // rows are columns, the first at the left, each top first
inline constexpr int32_t kOrientationRightTop = 6;    // the first stored row is the right column, each top first
inline constexpr int32_t kOrientationRightBottom = 7; // the first the right column, each bottom first
inline constexpr int32_t kOrientationLeftBottom = 8;  // the first the left column, each bottom first
inline constexpr int32_t kResolutionNone = 1;
inline constexpr int32_t kResolutionInch = 2;
inline constexpr int32_t kResolutionCentimetre = 3;
inline constexpr int32_t kInkSetCmyk = 1;
inline constexpr int32_t kSampleFormatUnsigned = 1;
inline constexpr int32_t kSampleFormatSigned = 2;
inline constexpr int32_t kSampleFormatFloat = 3;
inline constexpr int32_t kSampleFormatVoid = 4;
inline constexpr int32_t kPredictorFloat = 3;

// T4Options bits.
inline constexpr uint32_t kT4TwoDimensional = 1;
inline constexpr uint32_t kT4Uncompressed = 2;
inline constexpr uint32_t kT4FillBits = 4;

inline constexpr bool isCcitt(Compression c) {
    return c == Compression::CcittRle || c == Compression::CcittFax3 || c == Compression::CcittFax4;
}

} // namespace tifsrc
