// The ICC profile given to embed in outputs: read as every ICC file is, a
// regular file of a size a profile can have, refused at once otherwise (a
// FIFO would keep the program waiting for a writer), then an RGB profile
// Little CMS parses.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "imageio/EmbeddedIcc.h"
#include "imageio/IccFile.h"

namespace {

using tintara::imageio::IsInputDeviceProfile;
using tintara::imageio::kMaxIccBytes;
using tintara::imageio::ReadEmbeddedIcc;

// Closes the profile after saving it, so a caller hands over its handle and must not use it again.
// The first save has no buffer and only reports the size; the second fills a string of that size.
std::string Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::string SrgbBytes() { return Saved(cmsCreate_sRGBProfile()); }

// Only the device class differs from SrgbBytes; the colours stay those of sRGB. The class alone
// must therefore make IsInputDeviceProfile answer true.
std::string ScannerBytes() {
    cmsHPROFILE scanner = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(scanner, cmsSigInputClass);
    return Saved(scanner);
}

// A profile that Little CMS parses but whose data is grey, so it passes as a valid profile and is
// refused for its colour space. The profile keeps its own copy of the curve, which can be freed
// before saving.
std::string GreyBytes() {
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return Saved(grey);
}

// A failed ASSERT leaves this helper only, not the test that called it. Empty bytes are fine:
// fwrite then returns 0, which equals the size.
void Write(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

TEST(EmbeddedIcc, RgbProfilesAreTakenAndWhatIsNoneIsRefusedAtOnce) {
    // Shared by the FIFO case, which sets it, and the loop below, which closes it; -1 means
    // nothing is open.
    int fifo = -1;
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make; // makes the path
        const char *refusal;                           // after "PATH: "; "" when taken
        bool inputDevice;
    };
    const Case cases[] = {
        {"a display profile", [](const std::string &p) { Write(p, SrgbBytes()); }, "", false},
        {"a scanner's own profile", [](const std::string &p) { Write(p, ScannerBytes()); }, "", true},
        {"a grey profile", [](const std::string &p) { Write(p, GreyBytes()); },
         "the ICC profile does not describe RGB data", false},
        {"text", [](const std::string &p) { Write(p, "not a profile at all\n"); }, "not a valid ICC profile", false},
        {"an empty file", [](const std::string &p) { Write(p, ""); }, "not a valid ICC profile", false},
        {"a file larger than any profile",
         [](const std::string &p) {
             Write(p, "");
             // Extends the empty file to one byte past the limit without writing the data.
             ASSERT_EQ(truncate(p.c_str(), off_t(kMaxIccBytes) + 1), 0);
         },
         "too large for an ICC profile", false},
        {"nothing there", [](const std::string &) {}, "cannot open it as a regular file", false},
        {"a folder", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         "cannot open it as a regular file", false},
        // Held open for writing here, so that a reader that opened it
        // anyway would not wait for ever but fail this case.
        {"a FIFO",
         [&fifo](const std::string &p) {
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
             fifo = open(p.c_str(), O_RDWR | O_NONBLOCK);
             ASSERT_GE(fifo, 0);
         },
         "cannot open it as a regular file", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: mkdir and mkfifo fail on a name that exists, and one case
        // needs the name to be absent.
        codectest::TempDir dir;
        const std::string path = dir.Path("given.icc");
        c.make(path);
        std::vector<std::uint8_t> bytes;
        std::string error;
        const bool taken = ReadEmbeddedIcc(path, bytes, error);
        // Closed only after the read, so that the FIFO has a writer while ReadEmbeddedIcc runs.
        if (fifo >= 0) {
            close(fifo);
            fifo = -1;
        }
        if (*c.refusal) {
            EXPECT_FALSE(taken);
            EXPECT_EQ(error, path + ": " + c.refusal);
            continue;
        }
        ASSERT_TRUE(taken) << error;
        std::FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Room for one byte more than was returned: if the file is longer than bytes, the extra
        // byte is read too and the comparison fails.
        std::vector<std::uint8_t> file(bytes.size() + 1);
        file.resize(std::fread(file.data(), 1, file.size(), f));
        std::fclose(f);
        EXPECT_EQ(bytes, file);
        EXPECT_EQ(IsInputDeviceProfile(bytes), c.inputDevice);
    }
}

} // namespace
