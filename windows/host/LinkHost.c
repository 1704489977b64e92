/* A host written in C that includes tintara.h unchanged and links the import
 * library instead of loading the DLL itself, as a driver built with MinGW or
 * MSVC does. Run from the data folder written by tintara_win_testdata.
 * Prints "PASS"/"FAIL" lines and "<N> passed, <M> failed". */
#include <stdio.h>
#include <string.h>

#include "tintara.h"

static int passed;
static int failed;

static void Report(int ok, const char *name) {
    if (ok)
        ++passed;
    else
        ++failed;
    printf("%s %s\n", ok ? "PASS" : "FAIL", name);
}

int main(void) {
    uint8_t pixels8[6] = {0, 64, 128, 192, 255, 32};
    uint16_t pixels16[6] = {0, 16384, 32768, 49152, 65535, 8192};
    const uint8_t before8[6] = {0, 64, 128, 192, 255, 32};
    int refused;
    int ran;

    refused = TintaraFun(pixels8, 1, 2, 0) == 0 && PosTintaraFun30_36(pixels16, 1, 2, 0) == 0;
    Report(refused && memcmp(pixels8, before8, sizeof before8) == 0,
           "passes before activation are refused and change nothing");

    SetTintaraFileName("example.ini");
    SetPosTintaraFileName("example.ini");
    ran = TintaraFun(pixels8, 1, 2, 0) == 1 && PosTintaraFun30_36(pixels16, 1, 2, 1) == 1 &&
          TintaraFun30_36(pixels16, 2, 1, 0) == 1 && PosTintaraFun(pixels8, 2, 1, 1) == 1;
    /* The example profile bends red up at mid-level: 128 can stay 128 only
     * if no correction ran. */
    Report(ran && memcmp(pixels8, before8, sizeof before8) != 0, "passes run after activation");

    SetTintaraFileName("no such profile.ini");
    DoSomething(7);
    Report(TintaraFun(pixels8, 1, 2, 0) == 0 && PosTintaraFun(pixels8, 1, 2, 0) == 1,
           "a failed activation refuses only its own engine");

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
