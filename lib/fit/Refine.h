// The stages of a fit for one term count: the plain least-squares start, the
// refinement of the matrix to CIEDE2000 against a smooth stand-in, the choice
// of input polynomials and the local search on the exact pipeline.
#ifndef TINTARA_FIT_REFINE_H
#define TINTARA_FIT_REFINE_H

#include <vector>

#include "colour/ColourSpace.h"
#include "fit/ExactPipeline.h"
#include "fit/FittedProfile.h"
#include "measure/Measurements.h"

namespace tintara::fit {

// What a fit works on: the training patches with their targets.
struct TrainingSet {
    std::vector<measure::Patch> patches;
    std::vector<double> targetRgb; // the references in the output space's encoding, 3 a patch
};

TrainingSet MakeTrainingSet(const std::vector<measure::Patch> &patches,
                            const colour::SpaceConverter &converter);

// Weighted mean CIEDE2000 through the exact passes that depth names.
double ExactObjective(ExactPipeline &pipeline, const FittedProfile &profile, const TrainingSet &set,
                      const colour::SpaceConverter &converter, Depth depth);

// The plain least-squares matrix in the encoded domain, for the input
// polynomials of profile (its matrix is replaced). The terms are those the
// 16-bit pass builds, the finest the engine makes. ridge > 0 adds
// ridge * patches * |weights|^2 to the sum of squares.
void FitMatrixLeastSquares(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                           double ridge = 0.0);

// Levenberg-Marquardt on the matrix to the mean CIEDE2000 of the passes
// that depth names. The stand-in is exact up to the regression sum (input
// tables, terms as the passes build them); the output's scale, clamp and
// truncation are smoothed, the truncation as its mean loss of half a step.
// rounds: of reweighting, each a Levenberg-Marquardt run of at most 12
// steps, ended sooner once a step gains under 1e-5 of the round's cost.
// counts, when given, is told what the run did.
struct RefinementCounts {
    int rounds = 0; // of reweighting
    int steps = 0;  // Levenberg-Marquardt steps taken, each its J^T J
    int trials = 0; // trial parameters evaluated, each a pass over the colours
};
constexpr int kFullRounds = 8;
void FitMatrixToDeltaE(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                       const colour::SpaceConverter &converter, Depth depth, int rounds = kFullRounds,
                       RefinementCounts *counts = nullptr);

// A start of the refinement: the least-squares matrix of a ridge for the
// input polynomials of a profile (the plain ones in a fit), after one and after two rounds of
// FitMatrixToDeltaE. The starts are judged by the second; the first is the
// plain candidate of ChooseInputPolynomials and the second its refinement's
// first round, so neither is fitted twice.
struct RefinementStart {
    double ridge = 0.0;
    FittedProfile oneRound, twoRounds;
    double oneRoundObjective = 0.0, objective = 0.0; // ExactObjective of each
};
RefinementStart StartRefinement(ExactPipeline &pipeline, const FittedProfile &from, const TrainingSet &set,
                                const colour::SpaceConverter &converter, Depth depth, double ridge);

// Input polynomials tried per channel, each kept only where the exact
// pipeline's training error falls clearly; profile gets the best with its
// refined matrix. The candidates' matrices start from least squares with
// the start's ridge; the candidate of the start's polynomials is the start.
void ChooseInputPolynomials(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                            const colour::SpaceConverter &converter, Depth depth, const RefinementStart &start);
// The same from a start made here for ridge, for the input polynomials of
// profile.
void ChooseInputPolynomials(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                            const colour::SpaceConverter &converter, Depth depth, double ridge = 0.0);

// Coordinate search on the exact pipeline over the tone-curve control
// points; returns the final objective. (The constant terms are left to the
// matrix fit, whose stand-in models the truncation's mean loss: moving them
// on the exact pipeline chased the codes of single patches.)
double LocalSearch(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                   const colour::SpaceConverter &converter, Depth depth);

// The degree-5 polynomial (least squares on 0 to 1) nearest to x^gamma,
// pinned to 0 at 0 and 1 at 1.
void PowerPolynomial(double gamma, float coef[6]);

} // namespace tintara::fit

#endif
