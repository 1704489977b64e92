/*
 * Fits a polynomial through the given points and evaluates it. SetPoints copies the points,
 * BuildMatrix turns each into a row of powers with y in an extra last column, and Solve reduces
 * those rows in place and leaves the result in m_coef. Evaluate needs only m_coef and m_nPoints;
 * the reduced matrix stays allocated until the next successful copy or destruction.
 */
#include "engine/PolyCurve.h"

#include <cmath>
#include <new>

#include "engine/ExactPower.h"

namespace {

bool SharesAnX(const CtrlPoint *points, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        for (std::int32_t j = i + 1; j < count; ++j)
            if (points[i].x == points[j].x)
                return true;
    return false;
}

// Evaluate is only ever given whole numbers; anything else takes the
// library's pow.
double PowerOf(double x, int k) {
    // The range test comes first because the cast is defined only for values that fit; NaN fails
    // it and goes to pow.
    if (x >= -2147483648.0 && x <= 2147483647.0 && x == std::floor(x))
        return tintara::ExactPower(static_cast<std::int32_t>(x), k);
    return std::pow(x, static_cast<double>(k));
}

} // namespace

CPolyCurve::CPolyCurve() : m_nPoints(0), m_coef{}, m_ppRows(nullptr), m_pPoints(nullptr) {}

CPolyCurve::~CPolyCurve() {
    delete[] m_pPoints;
    if (m_ppRows)
        FreeMatrix();
}

bool CPolyCurve::SetPoints(const CtrlPoint *pPoints, std::int32_t nCount) {
    if (nCount < 2 || nCount > kMaxPoints || !pPoints)
        return false;
    if (SharesAnX(pPoints, nCount))
        return false;
    delete[] m_pPoints;
    m_pPoints = new (std::nothrow) CtrlPoint[static_cast<std::size_t>(nCount)];
    if (!m_pPoints)
        return false;
    for (std::int32_t i = 0; i < nCount; ++i)
        m_pPoints[i] = pPoints[i];
    // FreeMatrix walks m_nPoints rows, so the old matrix must go before the count changes.
    if (m_ppRows)
        FreeMatrix();
    m_nPoints = nCount;
    BuildMatrix();
    return m_ppRows != nullptr;
}

void CPolyCurve::BuildMatrix() {
    const std::int32_t n = m_nPoints;
    // The trailing () nulls the row pointers, so FreeMatrix can run on a half-built matrix.
    m_ppRows = new (std::nothrow) double *[static_cast<std::size_t>(n)]();
    for (std::int32_t i = 0; m_ppRows && i < n; ++i) {
        double *row = new (std::nothrow) double[static_cast<std::size_t>(n) + 1];
        if (!row) {
            // Without its working matrix the curve has no solution: it
            // becomes empty and SetPoints reports the failure.
            FreeMatrix();
            m_nPoints = 0;
            return;
        }
        // With n = 3, the point (2, 5) gives the row 4 2 1 | 5.
        for (std::int32_t j = 0; j < n; ++j)
            row[j] = tintara::ExactPower(m_pPoints[i].x, n - 1 - j);
        row[n] = static_cast<double>(m_pPoints[i].y);
        m_ppRows[i] = row;
    }
    if (!m_ppRows) {
        m_nPoints = 0;
        return;
    }
    Solve();
}

void CPolyCurve::Solve() {
    // If the first point has x = 0, its row starts with 0 and cannot supply the first pivot;
    // placed last, its 1 falls on the diagonal.
    const std::int32_t n = m_nPoints;
    // Rotate the rows: 1..n-1 move up to 0..n-2, row 0 goes last.
    SwapRows(0, n - 1);
    for (std::int32_t i = 1; i <= n - 2; ++i)
        SwapRows(i, i - 1);

    for (std::int32_t i = 0; i < n; ++i) {
        DivideRow(i, m_ppRows[i][i]);
        for (std::int32_t k = i + 1; k < n; ++k)
            SubtractRow(i, k, m_ppRows[k][i]);
    }

    m_coef[n - 1] = m_ppRows[n - 1][n];
    // Clears column j upwards from the solved row j, after which row j-1 holds just its leading 1
    // and its coefficient.
    for (std::int32_t j = n - 1; j >= 1; --j) {
        for (std::int32_t r = j - 1; r >= 0; --r)
            SubtractRow(j, r, m_ppRows[r][j]);
        m_coef[j - 1] = m_ppRows[j - 1][n];
    }
}

void CPolyCurve::FreeMatrix() {
    for (std::int32_t i = 0; i < m_nPoints; ++i)
        delete[] m_ppRows[i];
    delete[] m_ppRows;
    m_ppRows = nullptr;
}

void CPolyCurve::SwapRows(std::int32_t a, std::int32_t b) {
    for (std::int32_t j = 0; j <= m_nPoints; ++j) {
        double t = m_ppRows[a][j];
        m_ppRows[a][j] = m_ppRows[b][j];
        m_ppRows[b][j] = t;
    }
}

// The divisor is passed by value: the loop overwrites the pivot it came from.
void CPolyCurve::DivideRow(std::int32_t row, double divisor) {
    for (std::int32_t j = 0; j <= m_nPoints; ++j)
        m_ppRows[row][j] = m_ppRows[row][j] / divisor;
}

void CPolyCurve::SubtractRow(std::int32_t source, std::int32_t target, double factor) {
    for (std::int32_t j = 0; j <= m_nPoints; ++j)
        m_ppRows[target][j] = m_ppRows[target][j] - factor * m_ppRows[source][j];
}

double CPolyCurve::Evaluate(double x) const {
    const std::int32_t n = m_nPoints;
    if (n < 1)
        return 0.0;
    double s = 0.0;
    // Sums from the constant term upwards: coefficients 1, 2, 3 at x = 2 give 3 + 4 + 4 = 11.
    for (std::int32_t k = 0; k < n; ++k)
        s = PowerOf(x, k) * m_coef[n - 1 - k] + s;
    return s;
}
