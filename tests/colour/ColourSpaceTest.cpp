/*
 * Tests the colour spaces from their names through Lab conversion to the embedded profile bytes,
 * and the colour difference used to compare Lab values. Most tests run over one shared list of
 * spaces and build a converter or profile for each. Expected values come from properties that must
 * hold, such as white at Lab 100, 0, 0 and a lossless round trip, or from reference numbers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "colour/ColourSpace.h"

namespace tintara::colour {
namespace {

// The reproducibility test pairs stored profiles with this list by index, so its order must not
// change between the two.
constexpr Space kSpaces[] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto};

TEST(ColourSpace, NamesRoundTripAndUnknownNamesAreRefused) {
    for (Space space : kSpaces) {
        Space parsed = Space::Srgb;
        ASSERT_TRUE(ParseSpace(SpaceName(space), parsed));
        EXPECT_EQ(parsed, space);
    }
    // Letters in either case, as the names are printed.
    const std::pair<const char *, Space> written[] = {
        {"sRGB", Space::Srgb}, {"Adobe-RGB", Space::AdobeRgb}, {"ProPhoto", Space::ProPhoto}};
    for (const auto &[name, space] : written) {
        // Starts from a space other than the expected one, so a parse that returns true without
        // storing its result fails.
        Space parsed = space == Space::Srgb ? Space::ProPhoto : Space::Srgb;
        ASSERT_TRUE(ParseSpace(name, parsed)) << name;
        EXPECT_EQ(parsed, space) << name;
    }
    // A refused name must leave the caller's value alone, which the last check of this test
    // confirms.
    Space parsed = Space::ProPhoto;
    EXPECT_FALSE(ParseSpace("s rgb", parsed));
    EXPECT_FALSE(ParseSpace("adobergb", parsed));
    EXPECT_FALSE(ParseSpace("", parsed));
    EXPECT_EQ(parsed, Space::ProPhoto);
}

TEST(ColourSpace, WhiteIsTheD50WhiteAndConversionsRoundTrip) {
    for (Space space : kSpaces) {
        SCOPED_TRACE(SpaceName(space));
        SpaceConverter converter(space);
        // Four colours: white first, since the checks on lab[0] to lab[2] read the first triple,
        // then two strong colours and a dark grey.
        const double rgb[4 * 3] = {1, 1, 1, 0.2, 0.5, 0.8, 0.9, 0.1, 0.3, 0.05, 0.05, 0.05};
        double lab[4 * 3];
        converter.RgbToLab(rgb, lab, 4);
        EXPECT_NEAR(lab[0], 100.0, 1e-3);
        EXPECT_NEAR(lab[1], 0.0, 1e-3);
        EXPECT_NEAR(lab[2], 0.0, 1e-3);
        double back[4 * 3];
        converter.LabToRgb(lab, back, 4);
        // The 12 values are 4 colours of 3 channels; each may be off by at most a millionth of
        // full scale.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(back[i], rgb[i], 1e-6) << i;
    }
}

TEST(ColourSpace, SpacesDifferWhereTheirPrimariesDo) {
    // Pure red of each space: ProPhoto's is far more saturated than sRGB's.
    const double red[3] = {1, 0, 0};
    double srgb[3], prophoto[3];
    SpaceConverter(Space::Srgb).RgbToLab(red, srgb, 1);
    SpaceConverter(Space::ProPhoto).RgbToLab(red, prophoto, 1);
    EXPECT_NEAR(srgb[0], 54.29, 0.1); // sRGB red in D50 Lab
    EXPECT_GT(DeltaE00(srgb, prophoto), 10.0);
}

TEST(ColourSpace, EmbeddedProfilesParseAsRgbProfiles) {
    for (Space space : kSpaces) {
        std::vector<std::uint8_t> bytes = SpaceProfileBytes(space);
        ASSERT_FALSE(bytes.empty());
        // Little CMS, rather than the project's own code, judges whether the bytes form a profile.
        cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        EXPECT_GE(cmsGetProfileVersion(profile), 4.0);
        cmsCloseProfile(profile);
    }
}

TEST(ColourSpace, EmbeddedProfilesAreTheSameBytesEveryTime) {
    // A corrected file must not depend on the moment it was written.
    std::vector<std::vector<std::uint8_t>> first;
    for (Space space : kSpaces)
        first.push_back(SpaceProfileBytes(space));
    // The profile's date has a resolution of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // A pause of 1100 ms is sure to cross a full second, so a creation time left in the bytes
    // would differ here.
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(SpaceProfileBytes(kSpaces[i]), first[i]) << SpaceName(kSpaces[i]);
}

TEST(ColourSpace, DeltaE00MatchesPublishedPairs) {
    // Pairs and differences from the published CIEDE2000 test data.
    struct Pair {
        double a[3], b[3], expected;
    } pairs[] = {
        {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
        {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    // The expected values have four decimals, hence the tolerance of 1e-4.
    for (const Pair &pair : pairs)
        EXPECT_NEAR(DeltaE00(pair.a, pair.b), pair.expected, 1e-4);
}

} // namespace
} // namespace tintara::colour
