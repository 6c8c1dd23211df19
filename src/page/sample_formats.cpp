// The tables of the YCbCr and CIE L*a*b* conversions, made once per page
// image, and the L*a*b* row.
#include "page/sample_formats.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tifsrc {
namespace {

inline int32_t rounded(double v) { return int32_t(v >= 0.0 ? v + 0.5 : v - 0.5); }

// v within -limit to limit (NaN: -limit): coefficients and reference
// values of any size keep the tables' sums in range.
inline double within(double v, double limit) { return !(v >= -limit) ? -limit : v > limit ? limit : v; }

// A contribution of at most 512 levels either way, in 16.16 fixed point.
inline int32_t fixed(double v) { return rounded(within(v, 512.0) * double(1 << kFixedShift)); }

// A code's value in a coding range from its reference black and white
// (a range of no width counts as one code wide).
inline double fromReference(double code, double black, double white, double range) {
    const double span = white - black;
    return (code - black) * range / (span != 0.0 ? span : 1.0);
}

} // namespace

// R = Y + Cr * (2 - 2 LumaRed), B = Y + Cb * (2 - 2 LumaBlue),
// G = (Y - LumaBlue B - LumaRed R) / LumaGreen, with Y in 0 to 255 and Cb,
// Cr in -127 to 127 from the reference black and white; each contribution
// in 16.16 fixed point, the luma ones whole levels.
void makeYCbCrTables(YCbCrTables &t, const WideSamples &w) {
    const double red = w.luma[0], green = w.luma[1] != 0.0 ? w.luma[1] : 1.0, blue = w.luma[2];
    const double *ref = w.referenceBlackWhite;
    const double crToRed = 2.0 - 2.0 * red, cbToBlue = 2.0 - 2.0 * blue;
    constexpr int32_t kHalf = 1 << (kFixedShift - 1);
    for (int32_t code = 0; code < 256; ++code) {
        // Values of the reference range are whole codes (toward zero).
        const double y = double(int32_t(within(fromReference(code, ref[0], ref[1], 255.0), 1024.0)));
        const double cb = double(int32_t(within(fromReference(code, ref[2], ref[3], 127.0), 1024.0)));
        const double cr = double(int32_t(within(fromReference(code, ref[4], ref[5], 127.0), 1024.0)));
        t.level[code] = int16_t(fixed(y) >> kFixedShift); // whole: y is, within 512
        t.red[code] = int16_t((fixed(cr * crToRed) + kHalf) >> kFixedShift);
        t.blue[code] = int16_t((fixed(cb * cbToBlue) + kHalf) >> kFixedShift);
        t.crGreen[code] = fixed(-red * crToRed * cr / green);
        t.cbGreen[code] = fixed(-blue * cbToBlue * cb / green);
    }
    for (int32_t v = -kClampMiddle; v <= kClampMiddle; ++v) t.clamp[kClampMiddle + v] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

namespace {

// The sRGB primaries: XYZ (white Y = 100) to linear light.
constexpr float kToLight[3][3] = {
    {3.2410f, -1.5374f, -0.4986f},
    {-0.9692f, 1.8760f, 0.0416f},
    {0.0556f, -0.2040f, 1.0570f},
};
constexpr float kBlackLight = 1.0f, kWhiteLight = 100.0f; // gamma 2.4: displayLevel

// CIE: t as f^-1, the cube above 6/29 and the linear part below it.
inline float fInverse(float t) {
    constexpr float kEdge = 6.0f / 29.0f;
    return t > kEdge ? t * t * t : 3.0f * kEdge * kEdge * (t - 4.0f / 29.0f);
}

// Light of one channel as the display's level.
inline uint8_t levelOf(const LabTables &t, float light) {
    // (NaN, from a white point of any size, counts as black.)
    light = !(light >= kBlackLight) ? kBlackLight : light > kWhiteLight ? kWhiteLight : light;
    const int32_t step = int32_t((light - kBlackLight) / ((kWhiteLight - kBlackLight) / kDisplaySteps));
    return t.level[step < kDisplaySteps ? step : kDisplaySteps];
}

// x^(1 / 2.4) for x in [0, 1], as the y with y^12 = x^5, by Newton's steps
// from 1 (they fall monotonically onto the root).
constexpr double displayLevel(double x) {
    if (x <= 0.0) return 0.0;
    const double x2 = x * x, target = x2 * x2 * x;
    double y = 1.0;
    for (int32_t i = 0; i < 200; ++i) {
        const double y2 = y * y, y4 = y2 * y2, y11 = y4 * y4 * y2 * y;
        const double next = (11.0 * y + target / y11) / 12.0;
        if (!(next < y)) break;
        y = next;
    }
    return y;
}

// Each display step's level, made when the plug-in is compiled.
struct DisplayLevels {
    uint8_t at[kDisplaySteps + 1];
};

constexpr DisplayLevels makeDisplayLevels() {
    DisplayLevels d{};
    for (int32_t i = 0; i <= kDisplaySteps; ++i) {
        const double v = 255.0 * displayLevel(double(i) / kDisplaySteps);
        d.at[i] = uint8_t(int32_t(v + 0.5));
    }
    return d;
}

constexpr DisplayLevels kDisplayLevels = makeDisplayLevels();
static_assert(kDisplayLevels.at[0] == 0 && kDisplayLevels.at[kDisplaySteps] == 255);

} // namespace

void makeLabTables(LabTables &t, const WideSamples &w) {
    const double x = w.whitePoint[0], y = w.whitePoint[1];
    t.white[0] = x / y * 100.0;
    t.white[1] = 100.0;
    t.white[2] = (1.0 - x - y) / y * 100.0;
    for (int32_t code = 0; code < 256; ++code) {
        const double l = code * 100.0 / 255.0;
        const double fy = (l + 16.0) / 116.0;
        const double y = l > 8.0 ? fy * fy * fy : l / 903.3;
        t.luma[code] = float(y);
        t.fy[code] = float(fy);
    }
    std::memcpy(t.level, kDisplayLevels.at, sizeof t.level);
}

namespace {

inline void labPixel(const LabTables &t, const uint8_t *in, uint8_t *out) {
    const float fy = t.fy[in[0]];
    const float xyz[3] = {float(t.white[0]) * fInverse(fy + float(int8_t(in[1])) / 500.0f), float(t.white[1]) * t.luma[in[0]],
                          float(t.white[2]) * fInverse(fy - float(int8_t(in[2])) / 200.0f)};
    for (int32_t c = 0; c < 3; ++c)
        out[c] = levelOf(t, kToLight[c][0] * xyz[0] + kToLight[c][1] * xyz[1] + kToLight[c][2] * xyz[2]);
}

#if defined(__SSE2__)

// fInverse of four values, the same steps in the same order.
inline __m128 fInverseFour(__m128 v) {
    constexpr float kEdge = 6.0f / 29.0f, kSlope = 3.0f * kEdge * kEdge, kOffset = 4.0f / 29.0f;
    const __m128 cube = _mm_mul_ps(_mm_mul_ps(v, v), v);
    const __m128 line = _mm_mul_ps(_mm_set1_ps(kSlope), _mm_sub_ps(v, _mm_set1_ps(kOffset)));
    const __m128 above = _mm_cmpgt_ps(v, _mm_set1_ps(kEdge));
    return _mm_or_ps(_mm_and_ps(above, cube), _mm_andnot_ps(above, line));
}

// Four pixels' light of one channel as display steps (levelOf's clamp and step).
inline __m128i displaySteps(__m128 light) {
    // max(light, 1) gives 1 for NaN (the second operand), as levelOf does.
    light = _mm_min_ps(_mm_max_ps(light, _mm_set1_ps(kBlackLight)), _mm_set1_ps(kWhiteLight));
    const __m128i step = _mm_cvttps_epi32(_mm_div_ps(_mm_sub_ps(light, _mm_set1_ps(kBlackLight)),
                                                     _mm_set1_ps((kWhiteLight - kBlackLight) / kDisplaySteps)));
    // At most kDisplaySteps (the light is at most white).
    const __m128i top = _mm_set1_epi32(kDisplaySteps);
    const __m128i over = _mm_cmpgt_epi32(step, top);
    return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, step));
}

// Pixels four at a time: the table values gathered, the arithmetic in
// vectors, the levels looked up; returns the pixels done.
int32_t labFours(const LabTables &t, const uint8_t *in, int32_t pixels, int32_t stride, uint8_t *out) {
    const __m128 white0 = _mm_set1_ps(float(t.white[0])), white1 = _mm_set1_ps(float(t.white[1]));
    const __m128 white2 = _mm_set1_ps(float(t.white[2]));
    int32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        alignas(16) float fy[4], luma[4];
        alignas(16) int32_t a[4], b[4];
        for (int32_t k = 0; k < 4; ++k) {
            const uint8_t *p = in + size_t(i + k) * size_t(stride);
            fy[k] = t.fy[p[0]];
            luma[k] = t.luma[p[0]];
            a[k] = int8_t(p[1]);
            b[k] = int8_t(p[2]);
        }
        const __m128 f = _mm_load_ps(fy);
        const __m128 av = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(a)));
        const __m128 bv = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(b)));
        const __m128 x = _mm_mul_ps(white0, fInverseFour(_mm_add_ps(f, _mm_div_ps(av, _mm_set1_ps(500.0f)))));
        const __m128 y = _mm_mul_ps(white1, _mm_load_ps(luma));
        const __m128 z = _mm_mul_ps(white2, fInverseFour(_mm_sub_ps(f, _mm_div_ps(bv, _mm_set1_ps(200.0f)))));
        alignas(16) int32_t steps[3][4];
        for (int32_t c = 0; c < 3; ++c) {
            const __m128 light = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kToLight[c][0]), x), _mm_mul_ps(_mm_set1_ps(kToLight[c][1]), y)),
                                            _mm_mul_ps(_mm_set1_ps(kToLight[c][2]), z));
            _mm_store_si128(reinterpret_cast<__m128i *>(steps[c]), displaySteps(light));
        }
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t c = 0; c < 3; ++c) out[3 * (i + k) + c] = t.level[steps[c][k]];
    }
    return i;
}

#else

int32_t labFours(const LabTables &, const uint8_t *, int32_t, int32_t, uint8_t *) { return 0; }

#endif

} // namespace

void labRow(const LabTables &t, const uint8_t *in, int32_t pixels, int32_t stride, uint8_t *out) {
    for (int32_t i = labFours(t, in, pixels, stride, out); i < pixels; ++i) labPixel(t, in + size_t(i) * size_t(stride), out + 3 * i);
}

} // namespace tifsrc
