// One rule for base names and extensions, on both kinds of separator.
#include <gtest/gtest.h>

#include "base/Paths.h"

using tintara::base::BaseName;
using tintara::base::LowerExtension;
using tintara::base::ReplaceExtension;
using tintara::base::SplitExtension;

namespace {

struct PathCase {
    const char *path;
    const char *base;
    const char *stem;
    const char *extension;
};

const PathCase kPaths[] = {
    {"scan.tif", "scan.tif", "scan", ".tif"},
    {"dir/scan.tif", "scan.tif", "dir/scan", ".tif"},
    {"C:\\scans\\scan.TIF", "scan.TIF", "C:\\scans\\scan", ".TIF"},
    {"mixed\\dir/scan.tar.gz", "scan.tar.gz", "mixed\\dir/scan.tar", ".gz"},
    {"noextension", "noextension", "noextension", ""},
    // A dot in a folder's name is no extension of the file.
    {"dir.d/scan", "scan", "dir.d/scan", ""},
    {"dir.d\\scan", "scan", "dir.d\\scan", ""},
    // A name that starts with its only dot is a hidden file, not an extension.
    {".profile", ".profile", ".profile", ""},
    {"dir/.ti3", ".ti3", "dir/.ti3", ""},
    {"dir/.hidden.ini", ".hidden.ini", "dir/.hidden", ".ini"},
    // A trailing dot is an empty extension that a new one replaces.
    {"name.", "name.", "name", "."},
    {"dir/", "", "dir/", ""},
    {"", "", "", ""},
};

TEST(Paths, BaseNameAndExtensionSplitByOneRule) {
    for (const PathCase &c : kPaths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BaseName(c.path), c.base);
        const tintara::base::PathParts parts = SplitExtension(c.path);
        EXPECT_EQ(parts.stem, c.stem);
        EXPECT_EQ(parts.extension, c.extension);
        EXPECT_EQ(parts.stem + parts.extension, c.path);
    }
}

TEST(Paths, ReplacedAndLoweredExtensions) {
    EXPECT_EQ(ReplaceExtension("dir/target.ti3", ".ini"), "dir/target.ini");
    EXPECT_EQ(ReplaceExtension("dir.v2/target", ".ini"), "dir.v2/target.ini");
    EXPECT_EQ(ReplaceExtension("profile.ini", ".icc"), "profile.icc");
    EXPECT_EQ(ReplaceExtension(".ti3", ".ini"), ".ti3.ini");
    EXPECT_EQ(LowerExtension("PATCHES.JSON"), "json");
    EXPECT_EQ(LowerExtension("a.Tiff"), "tiff");
    EXPECT_EQ(LowerExtension("json"), "");
    EXPECT_EQ(LowerExtension("dir.json/x"), "");
    EXPECT_EQ(LowerExtension(".json"), "");
    // Bytes beyond ASCII are left as they are, whatever the locale.
    EXPECT_EQ(LowerExtension("a.\xC3\x84X"), "\xC3\x84x");
}

} // namespace
