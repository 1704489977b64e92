#include "fit/Refine.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

#include "base/ErrorStats.h"
#include "colour/LoopColour.h"

namespace tintara::fit {

namespace {

// The gain of a step, relative to the cost, below which a round of the
// reweighting is settled.
constexpr double kRoundSettled = 1e-5;

// Share of each pass in the objective.
void PassWeights(Depth depth, double weights[2]) {
    weights[0] = depth == Depth::Sixteen ? 0.0 : depth == Depth::Both ? 0.5 : 1.0;
    weights[1] = depth == Depth::Eight ? 0.0 : depth == Depth::Both ? 0.5 : 1.0;
}

// Terms of every patch as one pass builds them, a row a patch.
Eigen::MatrixXd PassTerms(ExactPipeline &pipeline, const TrainingSet &set, bool sixteen) {
    const std::size_t n = set.patches.size();
    const Eigen::Index terms = pipeline.Engine().TermCount();
    Eigen::MatrixXd rows(static_cast<Eigen::Index>(n), terms);
    std::vector<float> t;
    for (std::size_t i = 0; i < n; ++i) {
        if (sixteen)
            pipeline.Terms16(set.patches[i].rgb, t);
        else
            pipeline.Terms8(set.patches[i].rgb, t);
        for (Eigen::Index k = 0; k < terms; ++k)
            rows(static_cast<Eigen::Index>(i), k) = static_cast<double>(t[static_cast<std::size_t>(k)]);
    }
    return rows;
}

} // namespace

TrainingSet MakeTrainingSet(const std::vector<measure::Patch> &patches,
                            const colour::SpaceConverter &converter) {
    TrainingSet set;
    set.patches = patches;
    std::vector<double> lab;
    for (const measure::Patch &patch : patches)
        lab.insert(lab.end(), patch.lab, patch.lab + 3);
    set.targetRgb.resize(lab.size());
    converter.LabToRgb(lab.data(), set.targetRgb.data(), patches.size());
    return set;
}

double ExactObjective(ExactPipeline &pipeline, const FittedProfile &profile, const TrainingSet &set,
                      const colour::SpaceConverter &converter, Depth depth) {
    pipeline.Load(profile);
    PassErrors errors = pipeline.Errors(set.patches, converter);
    double weights[2];
    PassWeights(depth, weights);
    return weights[0] * base::Mean(errors.eight) + weights[1] * base::Mean(errors.sixteen);
}

void FitMatrixLeastSquares(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set, double ridge) {
    profile.matrix.assign(static_cast<std::size_t>(3 * profile.terms), 0.0f);
    pipeline.Load(profile);
    Eigen::MatrixXd a = PassTerms(pipeline, set, true);
    if (ridge > 0.0) {
        // Ridge as extra rows: sqrt(ridge * patches) times the identity, so
        // its pull does not shrink as the patch count grows.
        const Eigen::Index rows = a.rows();
        a.conservativeResize(rows + a.cols(), Eigen::NoChange);
        a.bottomRows(a.cols()) =
            std::sqrt(ridge * static_cast<double>(rows)) * Eigen::MatrixXd::Identity(a.cols(), a.cols());
    }
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> solver(a);
    for (int c = 0; c < 3; ++c) {
        Eigen::VectorXd y = Eigen::VectorXd::Zero(a.rows());
        for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(set.patches.size()); ++i)
            y(i) = set.targetRgb[static_cast<std::size_t>(3 * i + c)];
        Eigen::VectorXd w = solver.solve(y);
        for (int k = 0; k < profile.terms; ++k)
            profile.Weight(c, k) = static_cast<float>(w(k));
    }
}

void FitMatrixToDeltaE(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                       const colour::SpaceConverter &converter, Depth depth, int rounds,
                       RefinementCounts *counts) {
    RefinementCounts counted;
    const std::size_t n = set.patches.size();
    const int terms = profile.terms;
    const Eigen::Index parameters = 3 * terms;
    double passWeight[2];
    PassWeights(depth, passWeight);
    pipeline.Load(profile);
    const Eigen::MatrixXd passTerms[2] = {PassTerms(pipeline, set, false), PassTerms(pipeline, set, true)};
    // The truncation of the scaled sum loses half a step on average.
    const double truncation[2] = {0.5 / 255.0, 0.5 / 65535.0};

    std::vector<int> passes;
    for (int p = 0; p < 2; ++p)
        if (passWeight[p] > 0)
            passes.push_back(p);
    const Eigen::Index residuals = static_cast<Eigen::Index>(n * passes.size());

    Eigen::VectorXd theta(parameters);
    for (Eigen::Index i = 0; i < parameters; ++i)
        theta(i) = static_cast<double>(profile.matrix[static_cast<std::size_t>(i)]);

    // The stand-in's colour arithmetic: Little CMS's to within the loop's
    // tolerance, with exact derivatives; every figure that decides between
    // candidates comes from the engine and Little CMS.
    const colour::LoopColour colour(converter.GetSpace());
    // What parameters give for every residual: its error, the error's
    // gradient by the three outputs, and which outputs lie inside 0..1 (a
    // clamped one has no slope). A trial is evaluated with its gradient, so
    // that once accepted its Jacobian needs no second pass over the colours.
    struct State {
        Eigen::VectorXd e;
        std::vector<double> byOut;
        std::vector<unsigned char> inside;
    };
    auto makeState = [&]() {
        State state;
        state.e.resize(residuals);
        state.byOut.resize(3 * static_cast<std::size_t>(residuals));
        state.inside.resize(3 * static_cast<std::size_t>(residuals));
        return state;
    };
    std::vector<double> out(3 * n);
    // Each patch's sum term by term in order, many patches at a time (a
    // term's column of all patches is contiguous).
    std::vector<double> sums(n);
    auto predict = [&](const Eigen::VectorXd &th, int p, unsigned char *inside) {
        for (int c = 0; c < 3; ++c) {
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int k = 0; k < terms; ++k) {
                const double w = th(c * terms + k);
                const double *column = passTerms[p].col(k).data();
                for (std::size_t i = 0; i < n; ++i)
                    sums[i] += w * column[i];
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double s = sums[i] - truncation[p];
                const std::size_t at = 3 * i + static_cast<std::size_t>(c);
                inside[at] = s > 0.0 && s < 1.0;
                out[at] = std::clamp(s, 0.0, 1.0);
            }
        }
    };
    // The state of parameters th, given up (false) as soon as the cost (the
    // sum of (e scale)^2) is sure to reach limit: such a trial is refused
    // whatever the remaining errors, and most refused ones show it early.
    // Without scale, every residual is evaluated.
    auto evaluate = [&](const Eigen::VectorXd &th, const Eigen::VectorXd *scale, double limit, State &state) {
        const double bound = limit * (1.0 + 1e-12); // beyond any difference in the order of the sum
        double partial = 0.0;
        Eigen::Index row = 0;
        for (int p : passes) {
            predict(th, p, state.inside.data() + 3 * static_cast<std::size_t>(row));
            for (std::size_t i = 0; i < n; ++i, ++row) {
                state.e(row) = colour.DeltaE00(set.patches[i].lab, &out[3 * i],
                                               &state.byOut[3 * static_cast<std::size_t>(row)]);
                if (scale) {
                    const double r = state.e(row) * (*scale)(row);
                    partial += r * r;
                    if (partial > bound)
                        return false;
                }
            }
        }
        return true;
    };
    auto weightedMean = [&](const Eigen::VectorXd &e) {
        double total = 0.0;
        Eigen::Index row = 0;
        for (int p : passes)
            for (std::size_t i = 0; i < n; ++i, ++row)
                total += passWeight[p] * e(row);
        return total;
    };

    // The mean error by iteratively reweighted least squares: each round
    // minimises the sum of w dE^2 / dE_prev, whose minimum at convergence is
    // that of the sum of w dE. Levenberg-Marquardt does each round.
    State state = makeState(), trialState = makeState();
    evaluate(theta, nullptr, 0.0, state);
    double best = weightedMean(state.e);
    Eigen::VectorXd bestTheta = theta;
    // Every residual's terms, pass after pass, and times each output's slope.
    Eigen::MatrixXd rowTerms(residuals, terms);
    {
        Eigen::Index row = 0;
        for (int p : passes) {
            rowTerms.middleRows(row, static_cast<Eigen::Index>(n)) = passTerms[p];
            row += static_cast<Eigen::Index>(n);
        }
    }
    Eigen::MatrixXd weighted[3] = {Eigen::MatrixXd(residuals, terms), Eigen::MatrixXd(residuals, terms),
                                   Eigen::MatrixXd(residuals, terms)};
    Eigen::MatrixXd normal(parameters, parameters), damped(parameters, parameters);
    Eigen::VectorXd gradient(parameters), step(parameters), trial(parameters), scale(residuals);
    Eigen::LDLT<Eigen::MatrixXd> solver(parameters);
    for (int round = 0; round < rounds; ++round) {
        ++counted.rounds;
        {
            Eigen::Index row = 0;
            for (int p : passes)
                for (std::size_t i = 0; i < n; ++i, ++row)
                    scale(row) = std::sqrt(passWeight[p] / std::max(state.e(row), 0.05));
        }
        auto cost = [&](const Eigen::VectorXd &er) { return er.cwiseProduct(scale).squaredNorm(); };
        double current = cost(state.e);
        // Each round starts from the same damping: carried over from the
        // round before, where the last steps had raised it, it left fits that
        // the passes clamp (sRGB) short of their minimum within twelve steps.
        double lambda = 1e-3;
        for (int iteration = 0; iteration < 12; ++iteration) {
            ++counted.steps;
            // The Jacobian's row of a residual is its output slopes times
            // the patch's terms, so J^T J is made of 3 x 3 blocks
            // sum f_c f_c' t t^T, each symmetric: the lower triangle of the
            // six blocks on and below the diagonal is all there is to form.
            for (Eigen::Index row = 0; row < residuals; ++row) {
                const std::size_t at = 3 * static_cast<std::size_t>(row);
                for (int c = 0; c < 3; ++c) {
                    const double factor = state.inside[at + static_cast<std::size_t>(c)]
                                              ? scale(row) * state.byOut[at + static_cast<std::size_t>(c)]
                                              : 0.0;
                    weighted[c].row(row) = factor * rowTerms.row(row);
                }
            }
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d <= c; ++d)
                    normal.block(c * terms, d * terms, terms, terms).triangularView<Eigen::Lower>() =
                        weighted[c].transpose() * weighted[d];
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d <= c; ++d) {
                    auto block = normal.block(c * terms, d * terms, terms, terms);
                    block.triangularView<Eigen::StrictlyUpper>() = block.transpose();
                    if (d < c)
                        normal.block(d * terms, c * terms, terms, terms) = block;
                }
            const Eigen::VectorXd r = state.e.cwiseProduct(scale);
            for (int c = 0; c < 3; ++c)
                gradient.segment(c * terms, terms).noalias() = weighted[c].transpose() * r;
            bool accepted = false;
            double gain = 0.0;
            while (lambda < 1e10) {
                damped = normal;
                for (Eigen::Index i = 0; i < parameters; ++i)
                    damped(i, i) += lambda * (normal(i, i) + 1e-12);
                solver.compute(damped);
                step = solver.solve(-gradient);
                trial = theta + step;
                double trialCost = 0.0;
                ++counted.trials;
                if (evaluate(trial, &scale, current, trialState) &&
                    (trialCost = cost(trialState.e)) < current) {
                    gain = current - trialCost;
                    // Less damping only after a step that gained at least a
                    // quarter of what the linear model promised
                    // (-(2 g.h + h'Nh)), more after one under a tenth: a
                    // trial refused costs a pass over the colours, and
                    // lowering the damping after every success had nearly
                    // every other one refused. Stricter (three quarters)
                    // kept the damping so high that twelve steps fell
                    // short where the passes clamp much of the target (an
                    // ICC profile followed into sRGB: 0.49 dE00 instead of
                    // 0.39).
                    const double promised = -(2.0 * gradient.dot(step) + step.dot(normal * step));
                    const double ratio = promised > 0.0 ? gain / promised : 0.0;
                    if (ratio > 0.25)
                        lambda = std::max(lambda / 3.0, 1e-9);
                    else if (ratio < 0.1)
                        lambda *= 2.0;
                    theta = trial;
                    std::swap(state, trialState);
                    current = trialCost;
                    accepted = true;
                    break;
                }
                lambda *= 4.0;
            }
            // A round ends when its steps have stopped gaining: once a step
            // gains under a hundred-thousandth of the cost, the next
            // reweighting's first step gains more than any later one of
            // this round would.
            if (!accepted || gain < kRoundSettled * current)
                break;
        }
        double mean = weightedMean(state.e);
        if (mean < best) {
            bool small = best - mean < 1e-5 * best;
            best = mean;
            bestTheta = theta;
            if (small)
                break;
        } else {
            break;
        }
    }
    if (counts)
        *counts = counted;
    for (Eigen::Index i = 0; i < parameters; ++i)
        profile.matrix[static_cast<std::size_t>(i)] = static_cast<float>(bestTheta(i));
}

void PowerPolynomial(double gamma, float coef[6]) {
    // p(x) = x + sum a_k (x^k - x), k = 2 to 5, keeps p(0) = 0 and p(1) = 1.
    Eigen::MatrixXd a(256, 4);
    Eigen::VectorXd y(256);
    for (int i = 0; i < 256; ++i) {
        double x = i / 255.0;
        for (int k = 2; k <= 5; ++k)
            a(i, k - 2) = std::pow(x, k) - x;
        y(i) = std::pow(x, gamma) - x;
    }
    Eigen::VectorXd s = a.colPivHouseholderQr().solve(y);
    coef[0] = 0.0f;
    coef[1] = static_cast<float>(1.0 - s(0) - s(1) - s(2) - s(3));
    for (int k = 2; k <= 5; ++k)
        coef[k] = static_cast<float>(s(k - 2));
}

RefinementStart StartRefinement(ExactPipeline &pipeline, const FittedProfile &from, const TrainingSet &set,
                                const colour::SpaceConverter &converter, Depth depth, double ridge) {
    RefinementStart start;
    start.ridge = ridge;
    start.oneRound = from;
    FitMatrixLeastSquares(pipeline, start.oneRound, set, ridge);
    FitMatrixToDeltaE(pipeline, start.oneRound, set, converter, depth, 1);
    start.oneRoundObjective = ExactObjective(pipeline, start.oneRound, set, converter, depth);
    start.twoRounds = start.oneRound;
    FitMatrixToDeltaE(pipeline, start.twoRounds, set, converter, depth, 1);
    start.objective = ExactObjective(pipeline, start.twoRounds, set, converter, depth);
    return start;
}

void ChooseInputPolynomials(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                            const colour::SpaceConverter &converter, Depth depth, const RefinementStart &start) {
    // Mild bends only: stronger ones spread the tables' codes apart and lose
    // the ones in between.
    const double gammas[] = {0.92, 1.08};
    // Each candidate is screened with a short refinement of its matrix; the
    // one kept is refined fully.
    auto refit = [&](FittedProfile &trial) {
        FitMatrixLeastSquares(pipeline, trial, set, start.ridge);
        FitMatrixToDeltaE(pipeline, trial, set, converter, depth, 1);
        return ExactObjective(pipeline, trial, set, converter, depth);
    };
    FittedProfile best = start.oneRound;
    double bestError = start.oneRoundObjective;
    bool bent = false;
    for (int c = 0; c < 3; ++c) {
        for (double gamma : gammas) {
            FittedProfile trial = best;
            PowerPolynomial(gamma, trial.coef[c]);
            double error = refit(trial);
            // A bend must earn its place clearly: small training gains from
            // it did not hold on patches left out.
            if (error < 0.98 * bestError) {
                bestError = error;
                best = trial;
                bent = true;
            }
        }
    }
    // The next round of the start's candidate is the start's second.
    if (bent)
        FitMatrixToDeltaE(pipeline, best, set, converter, depth, kFullRounds);
    else {
        best = start.twoRounds;
        FitMatrixToDeltaE(pipeline, best, set, converter, depth, kFullRounds - 1);
    }
    profile = best;
}

void ChooseInputPolynomials(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                            const colour::SpaceConverter &converter, Depth depth, double ridge) {
    const RefinementStart start = StartRefinement(pipeline, profile, set, converter, depth, ridge);
    ChooseInputPolynomials(pipeline, profile, set, converter, depth, start);
}

double LocalSearch(ExactPipeline &pipeline, FittedProfile &profile, const TrainingSet &set,
                   const colour::SpaceConverter &converter, Depth depth) {
    // A move is kept only when it lowers the error on both halves of the
    // patches (alternate ones): single codes of the 8-bit pass otherwise
    // reward moves that fit a few patches and hold on no others.
    double weights[2];
    PassWeights(depth, weights);
    auto halves = [&](const FittedProfile &trial, double half[2]) {
        pipeline.Load(trial);
        PassErrors errors = pipeline.Errors(set.patches, converter);
        half[0] = half[1] = 0.0;
        for (std::size_t i = 0; i < set.patches.size(); ++i)
            half[i % 2] += weights[0] * errors.eight[i] + weights[1] * errors.sixteen[i];
    };
    double bestHalves[2];
    halves(profile, bestHalves);
    auto tryProfile = [&](const FittedProfile &trial) {
        double half[2];
        halves(trial, half);
        if (half[0] < bestHalves[0] && half[1] < bestHalves[1]) {
            bestHalves[0] = half[0];
            bestHalves[1] = half[1];
            profile = trial;
            return true;
        }
        return false;
    };

    // Tone-curve points at fixed inputs, their outputs moved a code at a
    // time; a point is added only where it lowers the error.
    const std::int32_t places[] = {128, 64, 192};
    for (int c = 0; c < 3; ++c) {
        for (std::int32_t x : places) {
            if (profile.curves[c].size() >= static_cast<std::size_t>(kMaxCurvePoints))
                break;
            bool added = false;
            for (std::int32_t d : {1, -1, 2, -2}) {
                FittedProfile trial = profile;
                trial.curves[c].push_back({x, x + d});
                std::sort(trial.curves[c].begin(), trial.curves[c].end(),
                          [](const CtrlPoint &a, const CtrlPoint &b) { return a.x < b.x; });
                if (tryProfile(trial)) {
                    added = true;
                    break;
                }
            }
            if (!added)
                continue;
            // Move every point of the channel while that helps.
            for (int round = 0; round < 8; ++round) {
                bool moved = false;
                for (std::size_t j = 0; j < profile.curves[c].size(); ++j)
                    for (std::int32_t d : {1, -1}) {
                        FittedProfile trial = profile;
                        std::int32_t y = trial.curves[c][j].y + d;
                        if (y < 0 || y > 255)
                            continue;
                        trial.curves[c][j].y = y;
                        if (tryProfile(trial))
                            moved = true;
                    }
                if (!moved)
                    break;
            }
        }
    }
    return (bestHalves[0] + bestHalves[1]) /
           static_cast<double>(std::max<std::size_t>(set.patches.size(), 1));
}

} // namespace tintara::fit
