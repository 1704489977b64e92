// The model table's term names against the terms the engine computes: the
// reference builders (MakeTerms, MakeTerms16) and every target's kernels.
// info, the fit and the ICC export label weights by these names, so a term
// built as another product (rg^2 where the table says r^2g) would put every
// weight under the wrong name while the passes still agree with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineFace.h"
#include "EngineInternals.h"
#include "FastTestSupport.h"
#include "engine/Normalisation.h"

namespace {

using tintara::fast::Target;

// A term name as the powers of r, g and b it multiplies ("r^2g": 2, 1, 0;
// "1": 0, 0, 0). False for text that is no such product.
bool Powers(const std::string &name, int powers[3]) {
    powers[0] = powers[1] = powers[2] = 0;
    if (name == "1")
        return true;
    const std::string letters = "rgb";
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t channel = letters.find(name[i]);
        if (channel == std::string::npos)
            return false;
        int power = 1;
        if (i + 1 < name.size() && name[i + 1] == '^') {
            if (i + 2 >= name.size() || name[i + 2] < '2' || name[i + 2] > '9')
                return false;
            power = name[i + 2] - '0';
            i += 3;
        } else {
            i += 1;
        }
        if (powers[channel] != 0)
            return false; // each letter once
        powers[channel] = power;
    }
    return powers[0] + powers[1] + powers[2] > 0;
}

// The product the name says, of the single-precision r, g, b the pass
// stores, rounded to single precision as the term store keeps it. The
// engine forms it as a chain of double products, so the last bit may
// differ; any other product of these inputs differs far more.
double Expected(const int powers[3], const float rgb[3]) {
    long double product = 1.0L;
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < powers[c]; ++p)
            product *= static_cast<long double>(rgb[c]);
    return static_cast<float>(product);
}

bool Near(double actual, double expected) {
    return std::fabs(actual - expected) <= 1e-6 * std::fabs(expected);
}

// Weights that make channel c's sum term first + c alone (no weight at all
// past the list's end).
std::vector<float> Selecting(std::int32_t terms, std::int32_t first) {
    std::vector<float> weights(static_cast<std::size_t>(3 * terms), 0.0f);
    for (std::int32_t c = 0; c < 3; ++c)
        if (first + c < terms)
            weights[static_cast<std::size_t>(c * terms + first + c)] = 1.0f;
    return weights;
}

// Input polynomials x: input tables near the identity; the tests read the
// tables for what the terms are made of.
constexpr float kCoef[3][6] = {{0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};

std::uint8_t (&IdentityTones())[3][256] {
    static std::uint8_t tones[3][256];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            tones[c][i] = static_cast<std::uint8_t>(i);
    return tones;
}

// Pixels whose samples differ from each other, so that no two products of
// the same degree coincide.
const std::vector<std::uint8_t> kPixels8 = {77, 140, 204, 250, 31, 120, 9, 222, 163};
const std::vector<std::uint16_t> kPixels16 = {19777, 36001, 52428, 64000, 7957, 30840, 2313, 57054, 41891};

float Sample8(const tintara::Engine &engine, int c, std::uint8_t x) {
    return static_cast<float>(static_cast<double>(engine.InputTable(c)[x]) *
                              static_cast<double>(tintara::kNormalise8));
}

float Sample16(const tintara::Engine &engine, int c, std::uint16_t x) {
    return static_cast<float>(static_cast<double>(tintara::InputValue16(x, engine.InputTable(c)) & 0xFFFF) *
                              static_cast<double>(tintara::kNormalise16));
}

TEST(ModelTerms, EveryNameIsAProductOfRGB) {
    for (const tintara::ProfileModel &model : tintara::kModels) {
        const std::vector<std::string> names = tintara::TermNames(model.terms);
        ASSERT_EQ(names.size(), static_cast<std::size_t>(model.terms)) << model.name;
        for (std::size_t k = 0; k < names.size(); ++k) {
            int powers[3];
            EXPECT_TRUE(Powers(names[k], powers)) << model.name << ": term " << k << " '" << names[k] << "'";
            for (std::size_t j = 0; j < k; ++j)
                EXPECT_NE(names[j], names[k]) << model.name << ": a term named twice";
        }
    }
}

// The reference builders, term by term, in both widths.
TEST(ModelTerms, ReferenceBuildersMakeTheNamedProducts) {
    for (const tintara::ProfileModel &model : tintara::kModels) {
        const std::vector<std::string> names = tintara::TermNames(model.terms);
        tintara::Engine engine;
        const std::vector<float> weights = Selecting(model.terms, 0);
        ASSERT_TRUE(engine.LoadNumbers(weights.data(), model.terms, kCoef, IdentityTones())) << model.name;
        for (std::size_t p = 0; p + 3 <= kPixels8.size(); p += 3) {
            for (int wide = 0; wide < 2; ++wide) {
                float rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] =
                        wide ? Sample16(engine, c, kPixels16[p + c]) : Sample8(engine, c, kPixels8[p + c]);
                if (wide)
                    engine.MakeTerms16(tintara::InputValue16(kPixels16[p], engine.InputTable(0)),
                                       tintara::InputValue16(kPixels16[p + 1], engine.InputTable(1)),
                                       tintara::InputValue16(kPixels16[p + 2], engine.InputTable(2)));
                else
                    engine.MakeTerms(engine.InputTable(0)[kPixels8[p]], engine.InputTable(1)[kPixels8[p + 1]],
                                     engine.InputTable(2)[kPixels8[p + 2]]);
                for (std::int32_t k = 0; k < model.terms; ++k) {
                    int powers[3];
                    ASSERT_TRUE(Powers(names[static_cast<std::size_t>(k)], powers));
                    EXPECT_TRUE(Near(engine.Term(k), Expected(powers, rgb)))
                        << model.name << (wide ? ", 16-bit" : ", 8-bit") << ": term " << k << " is named '"
                        << names[static_cast<std::size_t>(k)] << "' (" << Expected(powers, rgb)
                        << ") but the builder makes " << engine.Term(k);
                }
            }
        }
    }
}

class ModelTermsOnTarget : public testing::TestWithParam<Target> {};

// Each target's kernels, three terms at a time: weights that pick one term
// per channel turn the channel sums into the terms themselves.
TEST_P(ModelTermsOnTarget, KernelsMakeTheNamedProducts) {
    const Target target = GetParam();
    TINTARA_SKIP_UNLESS_AVAILABLE(target);
    for (const tintara::ProfileModel &model : tintara::kModels) {
        const std::vector<std::string> names = tintara::TermNames(model.terms);
        for (std::int32_t first = 0; first < model.terms; first += 3) {
            tintara::Engine engine;
            const std::vector<float> weights = Selecting(model.terms, first);
            ASSERT_TRUE(engine.LoadNumbers(weights.data(), model.terms, kCoef, IdentityTones()));
            const CTintaraEngine &inner = tintara::test::EngineInternals::Inner(engine);
            const std::size_t count = kPixels8.size() / 3;
            std::vector<double> sums8(3 * count), sums16(3 * count);
            tintara::fast::ChannelSums8On(target, inner, kPixels8.data(), count, false, sums8.data());
            tintara::fast::ChannelSums16On(target, inner, kPixels16.data(), count, false, sums16.data());
            for (std::size_t i = 0; i < count; ++i) {
                float rgb8[3], rgb16[3];
                for (int c = 0; c < 3; ++c) {
                    rgb8[c] = Sample8(engine, c, kPixels8[3 * i + c]);
                    rgb16[c] = Sample16(engine, c, kPixels16[3 * i + c]);
                }
                for (std::int32_t c = 0; c < 3 && first + c < model.terms; ++c) {
                    const std::string &name = names[static_cast<std::size_t>(first + c)];
                    int powers[3];
                    ASSERT_TRUE(Powers(name, powers));
                    EXPECT_TRUE(Near(sums8[3 * i + c], Expected(powers, rgb8)))
                        << tintara::fast::TargetName(target) << ", " << model.name << ", 8-bit: term "
                        << first + c << " is named '" << name << "' but the kernel makes "
                        << sums8[3 * i + c];
                    EXPECT_TRUE(Near(sums16[3 * i + c], Expected(powers, rgb16)))
                        << tintara::fast::TargetName(target) << ", " << model.name << ", 16-bit: term "
                        << first + c << " is named '" << name << "' but the kernel makes "
                        << sums16[3 * i + c];
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ModelTermsOnTarget, testing::ValuesIn(tintara::fast::kAllTargets),
                         [](const testing::TestParamInfo<Target> &param) {
                             return tintara::test::TargetLabel(param.param);
                         });

} // namespace
