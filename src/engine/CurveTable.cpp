// PrepareCurveTable: the three output tone tables, each interpolated through
// (0, 0), the profile's control points and (255, 255).
#include "EngineFace.h"
#include "engine/IntListReader.h"
#include "engine/TintaraEngine.h"

namespace {

using tintara::kMaxCurvePoints;

// Fills one channel's table from its list of x y pairs. A count of 0 or less returns before the
// table is touched.
void BuildChannel(const char *key, std::int32_t count, std::uint8_t *table, const tintara::ProfileSource &source) {
    if (count <= 0)
        return;
    if (count > kMaxCurvePoints)
        count = kMaxCurvePoints;
    // Zeroed because the list may hold fewer than 2 * count numbers; coordinates it does not reach
    // are then 0.
    std::int32_t values[2 * kMaxCurvePoints] = {};
    ReadIntList(tintara::kCurveSection, key, values, 2 * count, source);

    // The two extra places are for the fixed end points. With count 2 and the values 64 70 192
    // 200, the points are (0, 0), (64, 70), (192, 200) and (255, 255).
    CtrlPoint points[kMaxCurvePoints + 2];
    points[0] = {0, 0};
    for (std::int32_t i = 1; i <= count; ++i)
        points[i] = {values[2 * i - 2], values[2 * i - 1]};
    points[count + 1] = {255, 255};

    // A channel without a curve keeps the table it had.
    tintara::ToneTableFromPoints(points, static_cast<std::size_t>(count + 2), table);
}

} // namespace

void CTintaraEngine::PrepareCurveTable() { BuildToneTables(tintara::ProfileSource::File(m_strProfile.c_str())); }

void CTintaraEngine::BuildToneTables(const tintara::ProfileSource &source) {
    // A count the profile does not give stays 0, which leaves that channel's table alone.
    std::int32_t counts[3] = {0, 0, 0};
    ReadIntList(tintara::kCurveSection, tintara::kCurveCountKey, counts, 3, source);
    BuildChannel(tintara::kCurveKeys[0], counts[0], m_curveR, source);
    BuildChannel(tintara::kCurveKeys[1], counts[1], m_curveG, source);
    BuildChannel(tintara::kCurveKeys[2], counts[2], m_curveB, source);
}
