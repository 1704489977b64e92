#include "colour/LoopColour.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tintara::colour {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cube root of x > 0: a start from the exponent's bits, then three
// steps of Halley's iteration, each of which triples the correct digits.
double Cbrt(double x) {
    const std::uint64_t one = 0x3FF0000000000000ull; // the bits of 1.0
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = bits / 3 + (one - one / 3);
    double y;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 3; ++i) {
        const double y3 = y * y * y;
        y = y * (y3 + 2.0 * x) / (2.0 * y3 + x);
    }
    return y;
}

// atan2 (not both 0): the ratio of the smaller to the larger magnitude
// taken to within 1/16 of a multiple of 1/8, whose arctangent is known, and
// the rest by its series to the 11th power (error under 1e-16).
double Atan2(double y, double x) {
    static constexpr double kAtanEighths[9] = {0,
                                               0.12435499454676144,
                                               0.24497866312686414,
                                               0.35877067027057225,
                                               0.46364760900080609,
                                               0.55859931534356244,
                                               0.64350110879328437,
                                               0.71882999962162453,
                                               0.78539816339744828};
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const double t = steep ? ax / ay : ay / ax;
    const int k = static_cast<int>(t * 8.0 + 0.5);
    const double centre = k / 8.0;
    const double u = (t - centre) / (1.0 + t * centre);
    const double u2 = u * u;
    double a =
        kAtanEighths[k] +
        u * (1.0 - u2 * (1.0 / 3.0 - u2 * (1.0 / 5.0 - u2 * (1.0 / 7.0 - u2 * (1.0 / 9.0 - u2 / 11.0)))));
    if (steep)
        a = kPi / 2.0 - a;
    if (x < 0.0)
        a = kPi - a;
    return y < 0.0 ? -a : a;
}

// A value with its partial derivatives by the three encoded channels
// (forward-mode differentiation): one pass gives CIEDE2000 and its gradient,
// exact where the formula is smooth.
struct Dual {
    double v = 0.0;
    double d[3] = {0.0, 0.0, 0.0};
    Dual() = default;
    Dual(double value) : v(value) {} // NOLINT: constants enter the formulas as they are written
};

Dual Scaled(const Dual &x, double value, double slope) {
    Dual r(value);
    for (int i = 0; i < 3; ++i)
        r.d[i] = slope * x.d[i];
    return r;
}

Dual operator+(const Dual &a, const Dual &b) {
    Dual r(a.v + b.v);
    for (int i = 0; i < 3; ++i)
        r.d[i] = a.d[i] + b.d[i];
    return r;
}
Dual operator-(const Dual &a, const Dual &b) {
    Dual r(a.v - b.v);
    for (int i = 0; i < 3; ++i)
        r.d[i] = a.d[i] - b.d[i];
    return r;
}
Dual operator-(const Dual &a) { return Scaled(a, -a.v, -1.0); }
Dual operator*(const Dual &a, const Dual &b) {
    Dual r(a.v * b.v);
    for (int i = 0; i < 3; ++i)
        r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}
Dual operator/(const Dual &a, const Dual &b) {
    Dual r(a.v / b.v);
    for (int i = 0; i < 3; ++i)
        r.d[i] = (a.d[i] - r.v * b.d[i]) / b.v;
    return r;
}
// sqrt, pow and atan2 have no derivative where they meet 0: the terms that
// reach them there vanish with them (the chroma of a grey, a colour equal to
// its reference), so the slope is taken as 0.
Dual sqrt(const Dual &x) {
    const double s = std::sqrt(x.v);
    return Scaled(x, s, s > 0.0 ? 0.5 / s : 0.0);
}
Dual sin(const Dual &x) { return Scaled(x, std::sin(x.v), std::cos(x.v)); }
Dual cos(const Dual &x) { return Scaled(x, std::cos(x.v), -std::sin(x.v)); }
Dual exp(const Dual &x) {
    const double e = std::exp(x.v);
    return Scaled(x, e, e);
}
Dual Cbrt(const Dual &x) {
    const double c = Cbrt(x.v);
    return Scaled(x, c, x.v != 0.0 ? c / (3.0 * x.v) : 0.0);
}
Dual pow(const Dual &x, double p) {
    const double y = std::pow(x.v, p);
    return Scaled(x, y, x.v != 0.0 ? p * y / x.v : 0.0);
}
Dual Atan2(const Dual &y, const Dual &x) {
    Dual r(Atan2(y.v, x.v));
    const double n = x.v * x.v + y.v * y.v;
    if (n > 0.0)
        for (int i = 0; i < 3; ++i)
            r.d[i] = (x.v * y.d[i] - y.v * x.d[i]) / n;
    return r;
}

double Value(double x) { return x; }
double Value(const Dual &x) { return x.v; }

template <class T> T Sqr(const T &x) { return x * x; }
template <class T> T Pow7(const T &x) {
    const T x3 = x * x * x;
    return x3 * x3 * x;
}
template <class T> T Radians(const T &degrees) { return degrees * kPi / 180.0; }

// Hue in degrees on 0 to 360, 0 for a grey, as Little CMS takes it.
template <class T> T Atan2Deg(const T &b, const T &a) {
    T h = Value(a) == 0.0 && Value(b) == 0.0 ? T(0.0) : Atan2(b, a);
    h = h * (180.0 / kPi);
    while (Value(h) > 360.0)
        h = h - 360.0;
    while (Value(h) < 0.0)
        h = h + 360.0;
    return h;
}

// CIEDE2000 (weights 1, 1, 1) as Little CMS writes it, branch for branch;
// pow(x, 7) by products and the four cosines of the hue's multiples from
// one sine and cosine, which differ from it only in the last bits.
template <class T> T DeltaE00Of(const T lab1[3], const T lab2[3]) {
    using std::cos;
    using std::exp;
    using std::sin;
    using std::sqrt;
    const double k25Pow7 = 6103515625.0; // 25^7
    const T &l1 = lab1[0], &a1 = lab1[1], &b1 = lab1[2];
    const T &l2 = lab2[0], &a2 = lab2[1], &b2 = lab2[2];
    const T c1 = sqrt(Sqr(a1) + Sqr(b1));
    const T c2 = sqrt(Sqr(a2) + Sqr(b2));
    const T meanC7 = Pow7((c1 + c2) / 2.0);
    const T g = 0.5 * (1.0 - sqrt(meanC7 / (meanC7 + k25Pow7)));

    const T a1p = (1.0 + g) * a1;
    const T c1p = sqrt(Sqr(a1p) + Sqr(b1));
    const T h1p = Atan2Deg(b1, a1p);
    const T a2p = (1.0 + g) * a2;
    const T c2p = sqrt(Sqr(a2p) + Sqr(b2));
    const T h2p = Atan2Deg(b2, a2p);

    const T meanCp = (c1p + c2p) / 2.0;
    const T plus = h2p + h1p;
    const T minus = h2p - h1p;
    const T meanHp = std::fabs(Value(minus)) <= 180.000001 ? plus / 2.0
                     : Value(plus) < 360.0                 ? (plus + 360.0) / 2.0
                                                           : (plus - 360.0) / 2.0;
    const T dh = Value(minus) <= -180.000001 ? minus + 360.0 : Value(minus) > 180.0 ? minus - 360.0 : minus;
    const T dL = l2 - l1;
    const T dC = c2p - c1p;
    const T dH = 2.0 * sqrt(c2p * c1p) * sin(Radians(dh) / 2.0);

    // cos(h - 30), cos(2h), cos(3h + 6), cos(4h - 63) from cos h and sin h.
    const T hr = Radians(meanHp);
    const T cos1 = cos(hr), sin1 = sin(hr);
    const T cos2 = 2.0 * cos1 * cos1 - 1.0, sin2 = 2.0 * sin1 * cos1;
    const T cos3 = cos2 * cos1 - sin2 * sin1, sin3 = sin2 * cos1 + cos2 * sin1;
    const T cos4 = 2.0 * cos2 * cos2 - 1.0, sin4 = 2.0 * sin2 * cos2;
    const double cos30 = std::cos(kPi / 6.0), sin30 = 0.5;
    const double cos6 = std::cos(6.0 * kPi / 180.0), sin6 = std::sin(6.0 * kPi / 180.0);
    const double cos63 = std::cos(63.0 * kPi / 180.0), sin63 = std::sin(63.0 * kPi / 180.0);
    const T t = 1.0 - 0.17 * (cos1 * cos30 + sin1 * sin30) + 0.24 * cos2 +
                0.32 * (cos3 * cos6 - sin3 * sin6) - 0.2 * (cos4 * cos63 + sin4 * sin63);

    const T lMid = (l2 + l1) / 2.0 - 50.0;
    const T sl = 1.0 + (0.015 * Sqr(lMid)) / sqrt(20.0 + Sqr(lMid));
    const T sc = 1.0 + 0.045 * (c1p + c2p) / 2.0;
    const T sh = 1.0 + 0.015 * ((c2p + c1p) / 2.0) * t;
    const T dRo = 30.0 * exp(-Sqr((meanHp - 275.0) / 25.0));
    const T meanCp7 = Pow7(meanCp);
    const T rc = 2.0 * sqrt(meanCp7 / (meanCp7 + k25Pow7));
    const T rt = -sin(2.0 * Radians(dRo)) * rc;
    const T l = dL / sl, c = dC / sc, h = dH / sh;
    return sqrt(Sqr(l) + Sqr(c) + Sqr(h) + rt * c * h);
}

// Little CMS's f of CIELAB.
template <class T> T LabF(const T &t) {
    const double limit = (24.0 / 116.0) * (24.0 / 116.0) * (24.0 / 116.0);
    if (Value(t) <= limit)
        return (841.0 / 108.0) * t + (16.0 / 116.0);
    return Cbrt(t);
}

} // namespace

LoopColour::LoopColour(Space space) : m_space(space) {
    cmsHPROFILE profile = CreateSpaceProfile(space);
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, colorants[c]));
        m_matrix[c] = xyz->X;
        m_matrix[3 + c] = xyz->Y;
        m_matrix[6 + c] = xyz->Z;
    }
    // The three channels share one curve in every space here.
    const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(profile, cmsSigRedTRCTag));
    const cmsFloat64Number *p = cmsGetToneCurveParams(curve);
    m_gamma = p[0];
    if (cmsGetToneCurveParametricType(curve) == 4) {
        m_a = p[1];
        m_b = p[2];
        m_c = p[3];
        m_d = p[4];
    }
    cmsCloseProfile(profile);
}

template <class T> T LoopColour::Linear(const T &encoded) const {
    using std::pow;
    if (Value(encoded) >= m_d) {
        const T e = m_a * encoded + m_b;
        return Value(e) > 0.0 ? pow(e, m_gamma) : T(0.0);
    }
    return m_c * encoded;
}

template <class T> void LoopColour::ToLab(const T rgb[3], T lab[3]) const {
    const T linear[3] = {Linear(rgb[0]), Linear(rgb[1]), Linear(rgb[2])};
    const double white[3] = {cmsD50X, cmsD50Y, cmsD50Z};
    T f[3];
    for (int j = 0; j < 3; ++j)
        f[j] = LabF((m_matrix[3 * j] * linear[0] + m_matrix[3 * j + 1] * linear[1] +
                     m_matrix[3 * j + 2] * linear[2]) /
                    white[j]);
    lab[0] = 116.0 * f[1] - 16.0;
    lab[1] = 500.0 * (f[0] - f[1]);
    lab[2] = 200.0 * (f[1] - f[2]);
}

void LoopColour::RgbToLab(const double rgb[3], double lab[3]) const { ToLab(rgb, lab); }

double LoopColour::DeltaE00(const double reference[3], const double rgb[3]) const {
    double lab[3];
    ToLab(rgb, lab);
    return DeltaE00Of(reference, lab);
}

// The fit's refinement spends most of its time here: every helper of the
// dual numbers inlined (the same operations, so the same bits) saves a
// tenth of it.
__attribute__((flatten)) double LoopColour::DeltaE00(const double reference[3], const double rgb[3],
                                                     double gradient[3]) const {
    Dual in[3], lab[3];
    for (int c = 0; c < 3; ++c) {
        in[c].v = rgb[c];
        in[c].d[c] = 1.0;
    }
    ToLab(in, lab);
    const Dual ref[3] = {reference[0], reference[1], reference[2]};
    const Dual e = DeltaE00Of(ref, lab);
    for (int c = 0; c < 3; ++c)
        gradient[c] = e.d[c];
    return e.v;
}

double LoopDeltaE00(const double lab1[3], const double lab2[3]) { return DeltaE00Of(lab1, lab2); }

} // namespace tintara::colour
