// Prints every value the loader and the curve stage read from each profile
// of a list, with their defaults and buffer sizes: built for Windows it reads
// through GetPrivateProfileStringA, built elsewhere through our own reader,
// so that the two outputs can be compared line for line.
//
//   tintara_profile_dump <list>   (file names, one a line, relative to the
//                                  current directory)
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include "EngineFace.h"
#endif

namespace {

// The loader stops counting Matrix keys here.
constexpr int kMatrixKeys = 108;

std::string Read(const char *section, const char *key, const char *defaultText, std::size_t size,
                 const std::string &path) {
    // Bytes the reader must not write are marked, to catch a write past the
    // terminating NUL or a missing one.
    std::string buffer(size + 8, '\x7f');
#if defined(_WIN32)
    GetPrivateProfileStringA(section, key, defaultText, &buffer[0], static_cast<DWORD>(size), path.c_str());
#else
    tintara::ReadProfileString(section, key, defaultText, &buffer[0], size,
                               tintara::ProfileSource::File(path.c_str()));
#endif
    const std::size_t end = buffer.find('\0');
    if (end >= size)
        return "<not terminated inside the buffer>";
    for (std::size_t i = size; i < buffer.size(); ++i)
        if (buffer[i] != '\x7f')
            return "<written past the buffer>";
    return buffer.substr(0, end);
}

void Print(const char *section, const char *key, const char *defaultText, const std::string &value) {
    std::printf("%s %s [%s] \"", section, key, defaultText);
    for (unsigned char c : value) {
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
            std::putchar(c);
        else
            std::printf("\\x%02x", c);
    }
    std::printf("\"\n");
}

void Dump(const std::string &path) {
    char key[16];
    // Matrix keys with both of the loader's defaults: the counting pass
    // reads "0", the reading pass "1". Reading goes on until three keys in a
    // row are missing (both defaults come back), a rule that does not
    // depend on either platform's number conversion.
    int missing = 0;
    for (int i = 0; i < kMatrixKeys && missing < 3; ++i) {
        std::snprintf(key, sizeof key, "T%d", i);
        const std::string zero = Read("Matrix", key, "0", 130, path);
        const std::string one = Read("Matrix", key, "1", 130, path);
        Print("Matrix", key, "0", zero);
        Print("Matrix", key, "1", one);
        missing = (zero == "0" && one == "1") ? missing + 1 : 0;
    }
    const char *polynomials[] = {"CoefR", "CoefG", "CoefB"};
    for (const char *section : polynomials)
        for (int k = 0; k < 6; ++k) {
            std::snprintf(key, sizeof key, "%c%d", section[4], k);
            Print(section, key, "1", Read(section, key, "1", 130, path));
        }
    const char *curveKeys[] = {"Count", "R", "G", "B"};
    for (const char *curveKey : curveKeys)
        Print("CurvePoint", curveKey, "", Read("CurvePoint", curveKey, "", 260, path));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tintara_profile_dump <list>\n");
        return 2;
    }
    std::FILE *list = std::fopen(argv[1], "rb");
    if (!list) {
        std::fprintf(stderr, "tintara_profile_dump: cannot open %s\n", argv[1]);
        return 1;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (name.empty())
            continue;
        std::printf("== %s\n", name.c_str());
        // A name without a folder would send the Windows reader to the
        // Windows folder.
#if defined(_WIN32)
        Dump(".\\" + name);
#else
        Dump("./" + name);
#endif
    }
    std::fclose(list);
    std::fflush(stdout);
    return 0;
}
