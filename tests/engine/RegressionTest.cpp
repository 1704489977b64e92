/*
 * Pins the engine's arithmetic to exact values: the normalisation factors, the terms that
 * MakeTerms and MakeTerms16 build from a pixel, and the sums that ChannelSum forms from them.
 * m_nMatrixCount has to be set first, as a third of it is the number of terms made and added per
 * channel. ChannelSum then works on the terms the last pixel left in the engine. kTermLists states
 * the terms a second time, and NamedTerm works out the expected values from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Normalisation.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace {

// As integers, neighbouring floats of the same sign differ by 1, so a step of one unit in the last
// place can be written as + 1 or - 1.
std::uint32_t Bits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Term k is stored at 40 * k, while the weights of channel c lie side by side from 40 * c on.
float Term(const CTintaraEngine &engine, int k) { return Fields(engine).m_pTerms[40 * k]; }

// The term lists, written as products: "r2g" is r·r·g, "1" the constant.
struct TermList {
    // Terms per channel, a third of the matrix count.
    int t;
    const char *terms;
};

// A term's place in its list is its index, and weight k of a row belongs to term k; two terms that
// changed places would get each other's weights.
const TermList kTermLists[] = {
    {1, "r"},
    {2, "r g"},
    {3, "r g b"},
    {4, "r g b 1"},
    {6, "r g b rg rb gb"},
    {7, "r g b rg rb gb 1"},
    {8, "r g b rg rb gb rgb 1"},
    {9, "r g b rg rb gb r2 g2 b2"},
    {10, "r g b rg rb gb r2 g2 b2 1"},
    {11, "r g b rg rb gb r2 g2 b2 rgb 1"},
    {14, "r g b rg rb gb r2 g2 b2 rgb r3 g3 b3 1"},
    {20, "r g b rg rb gb r2 g2 b2 rgb r2g r2b g2b rg2 rb2 gb2 r3 g3 b3 1"},
    {23, "r g b rg rb gb r2 g2 b2 rgb r2g r2b g2b rg2 rb2 gb2 r3 g3 b3 r4 g4 b4 1"},
    {26, "r g b rg rb gb r2 g2 b2 rgb r2g r2b g2b rg2 rb2 gb2 r3 g3 b3 r2g2 r2b2 g2b2 r4 g4 b4 1"},
    {35, "r g b rg rb gb r2 g2 b2 rgb r2g r2b g2b rg2 rb2 gb2 r3 g3 b3 r2g2 r2b2 g2b2 "
         "r3g rg3 rgb2 r3b rg2b rb3 r2gb g3b gb3 r4 g4 b4 1"},
};

// The product that a term names, of the stored single-precision r, g and b,
// multiplied in double precision and rounded to single precision once.
float NamedTerm(const std::string &name, float r, float g, float b) {
    if (name == "1")
        return 1.0f;
    double product = 1.0;
    bool first = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        double factor = name[i] == 'r' ? r : name[i] == 'g' ? g : b;
        int power = 1;
        // A digit after a letter is its power: "rg2b" is r, then g twice, then b. The factors are
        // taken in the written order, since rounding in double precision can depend on it.
        if (i + 1 < name.size() && std::isdigit(static_cast<unsigned char>(name[i + 1])))
            power = name[++i] - '0';
        for (int p = 0; p < power; ++p) {
            product = first ? factor : product * factor;
            first = false;
        }
    }
    return static_cast<float>(product);
}

std::vector<std::string> Split(const char *terms) {
    std::istringstream in(terms);
    std::vector<std::string> names;
    for (std::string name; in >> name;)
        names.push_back(name);
    return names;
}

} // namespace

TEST(Regression, NormalisationFactors) {
    // 0x3B808081 is the float nearest to 1/255 and slightly above it; 0x37800080 is 2^-16 + 2^-32,
    // slightly below 1/65535.
    EXPECT_EQ(Bits(tintara::kNormalise8), 0x3B808081u);
    EXPECT_EQ(Bits(tintara::kNormalise16), 0x37800080u);

    CTintaraEngine engine;
    Fields(engine).m_nMatrixCount = 9;
    engine.MakeTerms(3, 255, 0);
    // 3 normalises to one unit above the float nearest to 3/255.
    EXPECT_EQ(Bits(Term(engine, 0)), Bits(static_cast<float>(3.0 / 255.0)) + 1);
    EXPECT_EQ(Term(engine, 1), 1.0f);
    EXPECT_EQ(Term(engine, 2), 0.0f);

    engine.MakeTerms16(257, 65535, 0);
    // 257 normalises to one unit below the 8-bit factor itself.
    EXPECT_EQ(Bits(Term(engine, 0)), Bits(tintara::kNormalise8) - 1);
    EXPECT_EQ(Term(engine, 1), 1.0f);
    EXPECT_EQ(Term(engine, 2), 0.0f);

    // Only the low 16 bits of each argument count.
    engine.MakeTerms16(65536 + 1000, 3 * 65536 + 7, -65536);
    // The arguments above reduce to 1000, 7 and 0, so an engine given these directly must hold the
    // same terms.
    CTintaraEngine low;
    Fields(low).m_nMatrixCount = 9;
    low.MakeTerms16(1000, 7, 0);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(Term(engine, k), Term(low, k)) << k;
}

// A count that is accepted but has no list here would read stale terms.
TEST(Regression, EverySupportedCountHasATermList) {
    for (std::int32_t t : tintara::kSupportedTermCounts) {
        bool listed = false;
        for (const TermList &list : kTermLists)
            listed = listed || list.t == t;
        EXPECT_TRUE(listed) << "T=" << t;
    }
    // Equal sizes catch a list left behind when its count is dropped.
    EXPECT_EQ(std::size(kTermLists), std::size(tintara::kSupportedTermCounts));
}

// Every term of every list, at distinct r, g and b; terms past the list are
// left alone.
TEST(Regression, TermListsForEveryTermCount) {
    const int samples8[][3] = {{200, 77, 31}, {255, 0, 0}, {0, 0, 255}, {1, 254, 128}};
    const int samples16[][3] = {{51234, 777, 65535}, {65535, 0, 0}, {3, 40000, 12345}};
    for (const TermList &list : kTermLists) {
        ASSERT_TRUE(tintara::IsSupportedTermCount(list.t));
        std::vector<std::string> names = Split(list.terms);
        ASSERT_EQ(static_cast<int>(names.size()), list.t);
        CTintaraEngine engine;
        // The count is two more than a multiple of 3; the remainder must not lead to another term.
        Fields(engine).m_nMatrixCount = 3 * list.t + 2;
        auto check = [&](const char *builder, const int *px) {
            // The expected products start from r, g and b as the engine stored them, already
            // rounded; normalising is checked beside the calls.
            float r = Term(engine, 0), g = Term(engine, 1), b = Term(engine, 2);
            for (int k = 0; k < list.t; ++k)
                EXPECT_EQ(Term(engine, k), NamedTerm(names[static_cast<std::size_t>(k)], r, g, b))
                    << builder << " T=" << list.t << " term " << k << " ("
                    << names[static_cast<std::size_t>(k)] << ") pixel " << px[0] << "," << px[1] << ","
                    << px[2];
            // The first three slots are passed over even for T of 1 or 2, as r, g and b may be
            // stored there regardless.
            for (int k = list.t > 3 ? list.t : 3; k < 40; ++k)
                EXPECT_EQ(Term(engine, k), -7.0f) << builder << " T=" << list.t << " wrote term " << k;
        };
        for (const auto &px : samples8) {
            // -7 cannot come from a product of values between 0 and 1, so a slot that still holds
            // it was not written.
            for (int k = 0; k < 40; ++k)
                Fields(engine).m_pTerms[40 * k] = -7.0f;
            engine.MakeTerms(px[0], px[1], px[2]);
            EXPECT_EQ(Term(engine, 0), static_cast<float>(px[0] * static_cast<double>(tintara::kNormalise8)));
            check("MakeTerms", px);
        }
        for (const auto &px : samples16) {
            for (int k = 0; k < 40; ++k)
                Fields(engine).m_pTerms[40 * k] = -7.0f;
            engine.MakeTerms16(px[0], px[1], px[2]);
            EXPECT_EQ(Term(engine, 1),
                      static_cast<float>(px[1] * static_cast<double>(tintara::kNormalise16)));
            check("MakeTerms16", px);
        }
    }
}

TEST(Regression, SingleChannelPixelsSelectTheirUnitTerms) {
    CTintaraEngine engine;
    Fields(engine).m_nMatrixCount = 105;
    engine.MakeTerms(255, 0, 0);
    // Full scale normalises to exactly 1 and so do its powers, while a product with another
    // channel is 0. Red thus leaves r, r2, r3, r4 and the constant, at 0, 6, 16, 31 and 34.
    std::vector<int> ones;
    for (int k = 0; k < 35; ++k)
        if (Term(engine, k) == 1.0f)
            ones.push_back(k);
    EXPECT_EQ(ones, (std::vector<int>{0, 6, 16, 31, 34}));

    engine.MakeTerms16(0, 0, 65535);
    ones.clear();
    for (int k = 0; k < 35; ++k)
        if (Term(engine, k) == 1.0f)
            ones.push_back(k);
    EXPECT_EQ(ones, (std::vector<int>{2, 8, 18, 33, 34}));
}

TEST(Regression, ChannelSumAddsInAscendingOrderInDoublePrecision) {
    CTintaraEngine engine;
    Fields(engine).m_nMatrixCount = 9;
    for (int c = 0; c < 3; ++c) {
        Fields(engine).m_pMatrix[40 * c + 0] = 1.0f;
        Fields(engine).m_pMatrix[40 * c + 1] = 0x1p-60f;
        Fields(engine).m_pMatrix[40 * c + 2] = -1.0f;
    }
    Fields(engine).m_pMatrix[40 * 1 + 0] = 0x1p-60f;
    Fields(engine).m_pMatrix[40 * 1 + 1] = 1.0f;
    // Every term made here is 1, so the sums below depend on the weights and their order alone.
    engine.MakeTerms(255, 255, 255);
    // ((0 + 1) + 2^-60) - 1 is 0, while (1 - 1) + 2^-60 would not be.
    EXPECT_EQ(engine.ChannelSum(0), 0.0);
    // ((0 + 2^-60) + 1) - 1 is 0, while adding from the top would leave 2^-60.
    EXPECT_EQ(engine.ChannelSum(1), 0.0);

    // The sum is not rounded to single precision: 1 + 2^-40 survives.
    Fields(engine).m_pMatrix[40 * 2 + 1] = 0x1p-40f;
    // Just above 1 a double has steps of 2^-52, so 2^-40 is kept and 2^-60 is lost. A float has
    // steps of 2^-23 there and would lose both.
    Fields(engine).m_pMatrix[40 * 2 + 2] = 0x1p-60f;
    EXPECT_EQ(engine.ChannelSum(2), 1.0 + 0x1p-40);
    // Full scale: every term is 1, each sum the weights added in order.
    Fields(engine).m_nMatrixCount = 12;
    const float row[4] = {1.05f, -0.03f, -0.02f, 0.01f};
    for (int k = 0; k < 4; ++k)
        Fields(engine).m_pMatrix[k] = row[k];
    // The terms have to be made again: the fourth, the constant, was not among them while the
    // count was 9.
    engine.MakeTerms(255, 255, 255);
    EXPECT_EQ(engine.ChannelSum(0),
              ((static_cast<double>(row[0]) + static_cast<double>(row[1])) + static_cast<double>(row[2])) +
                  static_cast<double>(row[3]));
}

// A count of 0 leaves no term to add, so each sum stays at its start value of 0 whatever the
// pixel.
TEST(Regression, NoMatrixMeansEverySumIsZero) {
    CTintaraEngine engine;
    Fields(engine).m_nMatrixCount = 0;
    engine.MakeTerms(200, 100, 50);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(engine.ChannelSum(c), 0.0);
}
