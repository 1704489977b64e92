// The colour space a profile records, as every tool resolves it: read as
// the loader reads [Tintara] Space, then named as ParseSpace names spaces.
#include <gtest/gtest.h>

#include <string>

#include "colour/RecordedSpace.h"

namespace {

using tintara::colour::RecordedSpace;
using tintara::colour::Space;

// The case's text is appended after a complete [Matrix] section, so it has to open a section of
// its own; an empty text gives a profile that holds the matrix alone. The fields are filled in by
// hand and nothing is written to disk here.
tintara::ProfileBytes Profile(const std::string &text) {
    tintara::ProfileBytes profile;
    profile.path = "scanner.ini";
    profile.bytes = "[Matrix]\nT0=1\nT1=1\nT2=1\n" + text;
    profile.opened = true;
    return profile;
}

TEST(RecordedSpace, ReadAndNamedAsTheToolsName) {
    const struct {
        const char *what;
        std::string text;
        // Null stands for the cut case: 200 x's go in and 129 are expected back.
        const char *recorded;
        bool known;
        // Wherever known is false the expected space is Srgb, so space alone can't tell a fallback
        // from a recorded "srgb"; known has to be read with it.
        Space space;
    } cases[] = {
        {"none recorded", "", "", false, Space::Srgb},
        {"another section's Space", "[CoefR]\nSpace=prophoto\n", "", false, Space::Srgb},
        {"as the fit writes it", "[Tintara]\nSpace=prophoto\n", "prophoto", true, Space::ProPhoto},
        {"names in either case, the section too", "[tintara]\nspace = Adobe-RGB\n", "Adobe-RGB", true,
         Space::AdobeRgb},
        {"quoted, as the reader unquotes values", "[Tintara]\nSpace=\"srgb\"\n", "srgb", true, Space::Srgb},
        {"an unknown name", "[Tintara]\nSpace=display-p3\n", "display-p3", false, Space::Srgb},
        {"empty", "[Tintara]\nSpace=\n", "", false, Space::Srgb},
        // A value keeps its first 129 characters, as a number's does.
        {"cut as the reader cuts", "[Tintara]\nSpace=" + std::string(200, 'x') + "\n", nullptr, false,
         Space::Srgb},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RecordedSpace recorded = tintara::colour::RecordedSpaceOf(Profile(c.text));
        if (c.recorded)
            EXPECT_EQ(recorded.text, c.recorded);
        else
            EXPECT_EQ(recorded.text, std::string(129, 'x'));
        EXPECT_EQ(recorded.known, c.known);
        EXPECT_EQ(recorded.space, c.space);
        EXPECT_EQ(recorded.None(), recorded.text.empty());
        // "display-p3" is Unknown, an empty value is None, and "srgb" is neither.
        EXPECT_EQ(recorded.Unknown(), !recorded.text.empty() && !c.known);
    }
}

} // namespace
