// The ridge start of the refinement: the least-squares matrix with a ridge
// is the ridge solution of the terms the 16-bit pass builds, and on a target
// reaching outside sRGB the refinement that may start there does better on
// patches it never saw than one from the plain start.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>

#include "FitTestSupport.h"
#include "base/ErrorStats.h"
#include "fit/ExactPipeline.h"
#include "fit/Fitter.h"
#include "fit/Refine.h"
#include "measure/SyntheticScanner.h"

namespace {

using namespace tintara;

TEST(RidgeStart, LeastSquaresWithRidgeSolvesTheRidgeEquations) {
    fittest::QuietTrace quiet;
    std::vector<measure::Patch> patches = measure::It8LikeTarget(40, 3);
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.0, 1);
    colour::SpaceConverter converter(colour::Space::Srgb);
    fit::TrainingSet set = fit::MakeTrainingSet(patches, converter);
    fit::ExactPipeline pipeline;
    const std::int32_t terms = 10;

    // The terms as the 16-bit pass builds them, read back independently.
    fit::FittedProfile plain = fit::PlainProfile(terms);
    pipeline.Load(plain);
    Eigen::MatrixXd a(static_cast<Eigen::Index>(patches.size()), terms);
    std::vector<float> t;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        pipeline.Terms16(patches[i].rgb, t);
        for (int k = 0; k < terms; ++k)
            a(static_cast<Eigen::Index>(i), k) = static_cast<double>(t[static_cast<std::size_t>(k)]);
    }

    double previousNorm = 0.0;
    for (double ridge : {0.0, 1e-4, 1e-2}) {
        fit::FittedProfile profile = fit::PlainProfile(terms);
        fit::FitMatrixLeastSquares(pipeline, profile, set, ridge);
        Eigen::MatrixXd normal = a.transpose() * a;
        normal.diagonal().array() += ridge * static_cast<double>(patches.size());
        double norm = 0.0;
        for (int c = 0; c < 3; ++c) {
            Eigen::VectorXd y(a.rows());
            for (Eigen::Index i = 0; i < a.rows(); ++i)
                y(i) = set.targetRgb[static_cast<std::size_t>(3 * i + c)];
            Eigen::VectorXd expected = normal.ldlt().solve(a.transpose() * y);
            for (int k = 0; k < terms; ++k) {
                EXPECT_NEAR(profile.Weight(c, k), expected(k), 1e-4 * (1.0 + std::abs(expected(k))))
                    << "ridge " << ridge << " channel " << c << " term " << k;
                norm += expected(k) * expected(k);
            }
        }
        // A stronger ridge pulls the weights towards 0.
        if (ridge > 0.0) {
            EXPECT_LT(norm, previousNorm) << ridge;
        }
        previousNorm = norm;
    }
}

// The least-squares matrix chases encoded values outside 0..1 that the
// passes clamp; refined from there, the fit to CIEDE2000 stops in a poor
// minimum, and the ridge start finds a better one.
TEST(RidgeStart, BeatsThePlainStartOutsideTheSpace) {
    fittest::QuietTrace quiet;
    std::vector<measure::Patch> all = measure::It8LikeTarget(500, 7);
    measure::ScanPatches(measure::DefaultFlatbed(), all, 0.002, 11);
    std::mt19937 random(17);
    for (std::size_t i = all.size(); i > 1; --i)
        std::swap(all[i - 1], all[random() % i]);
    std::vector<measure::Patch> training(all.begin(), all.begin() + 160), held(all.begin() + 160, all.end());

    colour::SpaceConverter converter(colour::Space::Srgb);
    fit::FitOptions options;
    fit::FittedProfile baseline, refined;
    fit::FitTerms(training, 11, options, baseline, refined);

    // The refinement as it was before the ridge start: from plain least squares.
    fit::TrainingSet set = fit::MakeTrainingSet(training, converter);
    fit::ExactPipeline pipeline;
    fit::FittedProfile plainStart = baseline;
    fit::ChooseInputPolynomials(pipeline, plainStart, set, converter, options.depth);
    fit::LocalSearch(pipeline, plainStart, set, converter, options.depth);

    pipeline.Load(plainStart);
    fit::PassErrors fromPlain = pipeline.Errors(held, converter);
    pipeline.Load(refined);
    fit::PassErrors fromChosen = pipeline.Errors(held, converter);
    EXPECT_LT(base::Mean(fromChosen.eight), 0.9 * base::Mean(fromPlain.eight));
    EXPECT_LT(base::Mean(fromChosen.sixteen), 0.9 * base::Mean(fromPlain.sixteen));
}

} // namespace
