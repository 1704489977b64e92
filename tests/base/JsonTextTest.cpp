// The one JSON string escaping that the fit's report, the patch tables and
// lint's output share.
#include <gtest/gtest.h>

#include <string>

#include "base/JsonText.h"

namespace {

TEST(JsonText, EscapesQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string text;
        const char *json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\scans", "\"C:\\\\scans\""},
        {"two\nlines\tand a tab", "\"two\\nlines\\tand a tab\""},
        {"\r\x01\x1f", "\"\\u000d\\u0001\\u001f\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        // UTF-8 and DEL pass as they are: JSON needs no escape for them.
        {"\xC3\xA9t\xC3\xA9\x7f", "\"\xC3\xA9t\xC3\xA9\x7f\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tintara::base::JsonString(c.text), c.json) << c.json;
}

} // namespace
