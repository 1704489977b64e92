/* The smallest host: activate the reflective engine with a profile and
 * correct a few 24-bit and 48-bit pixels in place. */
#include <stdio.h>

#include "tintara.h"

int main(int argc, char **argv) {
    const char *profile = argc > 1 ? argv[1] : "example.ini";
    uint8_t rgb[2 * 3] = {100, 150, 200, 128, 128, 128};
    uint16_t rgb16[1 * 3] = {25700, 38550, 51400};

    SetTintaraFileName(profile);
    if (!TintaraFun(rgb, 1, 2, 0) || !TintaraFun30_36(rgb16, 1, 1, 0)) {
        fprintf(stderr, "minimal_host: %s: the engine refused the pixels (see the trace)\n", profile);
        return 1;
    }
    printf("%d %d %d  %d %d %d  %d %d %d\n", rgb[0], rgb[1], rgb[2], rgb[3], rgb[4], rgb[5], rgb16[0],
           rgb16[1], rgb16[2]);
    return 0;
}
