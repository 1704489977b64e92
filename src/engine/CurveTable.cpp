// PrepareCurveTable: the three output tone tables, each interpolated through
// (0, 0), the profile's control points and (255, 255).
#include "engine/IntListReader.h"
#include "engine/ProfileReader.h"
#include "engine/ProfileSchema.h"
#include "engine/PolyCurve.h"
#include "engine/TintaraEngine.h"

namespace {

using tintara::kMaxCurvePoints;

std::uint8_t ClampToEntry(double v) {
    // Written as a negation so that not-a-number also gives 0. Values in range are truncated:
    // 254.9 becomes 254.
    if (!(v >= 0.0))
        return 0;
    if (v > 255.0)
        return 255;
    return static_cast<std::uint8_t>(v);
}

void BuildChannel(const char *key, std::int32_t count, std::uint8_t *table, const tintara::ProfileSource &source) {
    // With no control points the table keeps what it held; no straight line is written here.
    if (count <= 0)
        return;
    // The cap keeps both fixed arrays below within bounds.
    if (count > kMaxCurvePoints)
        count = kMaxCurvePoints;
    std::int32_t values[2 * kMaxCurvePoints] = {};
    ReadIntList(tintara::kCurveSection, key, values, 2 * count, source);

    // Two extra slots hold the fixed ends. A count of 2 with the list "64 80 128 150" gives (0,
    // 0), (64, 80), (128, 150), (255, 255).
    CtrlPoint points[kMaxCurvePoints + 2];
    points[0] = {0, 0};
    for (std::int32_t i = 1; i <= count; ++i)
        points[i] = {values[2 * i - 2], values[2 * i - 1]};
    points[count + 1] = {255, 255};

    CPolyCurve curve;
    if (!curve.SetPoints(points, count + 2))
        return;
    for (int i = 0; i < 256; ++i)
        table[i] = ClampToEntry(curve.Evaluate(static_cast<double>(i)));
}

} // namespace

void CTintaraEngine::PrepareCurveTable() { BuildToneTables(tintara::ProfileSource::File(m_strProfile.c_str())); }

void CTintaraEngine::BuildToneTables(const tintara::ProfileSource &source) {
    // ReadIntList leaves unreached slots alone, so these zeros make a channel without a count skip
    // its table.
    std::int32_t counts[3] = {0, 0, 0};
    ReadIntList(tintara::kCurveSection, tintara::kCurveCountKey, counts, 3, source);
    BuildChannel(tintara::kCurveKeys[0], counts[0], m_curveR, source);
    BuildChannel(tintara::kCurveKeys[1], counts[1], m_curveG, source);
    BuildChannel(tintara::kCurveKeys[2], counts[2], m_curveB, source);
}
