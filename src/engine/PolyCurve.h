// CPolyCurve: the polynomial of lowest degree through a set of control
// points, found by Gaussian elimination of the Vandermonde system without
// pivot search. The order of operations is part of the method: table entries
// are truncated, so the last bit of a value can move an entry by one.
#ifndef TINTARA_ENGINE_POLYCURVE_H
#define TINTARA_ENGINE_POLYCURVE_H

#include <cstdint>

#include "EngineFace.h"

class CPolyCurve {
public:
    static constexpr std::int32_t kMaxPoints = 12;

    CPolyCurve();
    ~CPolyCurve();
    CPolyCurve(const CPolyCurve &) = delete;
    CPolyCurve &operator=(const CPolyCurve &) = delete;

    // Copies the points and solves for the coefficients. False, with the
    // curve unchanged, for fewer than 2 or more than 12 points or for two
    // points that share an x (the system would be singular). Also false when
    // storage cannot be obtained: the earlier point copy is then gone, and a
    // curve whose working matrix could not be had is left empty.
    bool SetPoints(const CtrlPoint *pPoints, std::int32_t nCount);

    // Value of the polynomial at x; 0.0 before the first successful SetPoints.
    double Evaluate(double x) const;

    std::int32_t PointCount() const { return m_nPoints; }
    // Coefficient j multiplies x^(n-1-j): coefficient 0 belongs to the
    // highest power, coefficient n-1 is the constant term.
    double Coefficient(std::int32_t j) const { return m_coef[j]; }

private:
    void BuildMatrix();
    void Solve();
    void FreeMatrix();
    void SwapRows(std::int32_t a, std::int32_t b);
    void DivideRow(std::int32_t row, double divisor);
    void SubtractRow(std::int32_t source, std::int32_t target, double factor);

    std::int32_t m_nPoints;
    double m_coef[kMaxPoints];
    double **m_ppRows;
    CtrlPoint *m_pPoints;
};

#endif
