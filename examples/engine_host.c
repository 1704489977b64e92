/* A host with engines of its own: open one per profile named, correct a few
 * 24-bit and 48-bit pixels with each (the engines could serve any number of
 * threads at once), and say what each engine holds. */
#include <stdio.h>

#include "tintara_engine.h"

int main(int argc, char **argv) {
    const char *fallback = "example.ini";
    const char *const *profiles = argc > 1 ? (const char *const *)(argv + 1) : &fallback;
    int count = argc > 1 ? argc - 1 : 1;

    for (int i = 0; i < count; ++i) {
        char error[256];
        tintara_engine *engine = tintara_engine_open(profiles[i], 0, error, sizeof error);
        if (!engine) {
            fprintf(stderr, "engine_host: %s: %s\n", profiles[i], error);
            return 1;
        }
        /* Two lines of one pixel, 4 bytes apart: the second byte of padding is left alone. */
        uint8_t rgb[2 * 4] = {100, 150, 200, 0, 128, 128, 128, 0};
        uint16_t rgb16[3] = {25700, 38550, 51400};
        if (!tintara_correct8(engine, rgb, 2, 1, 4, 0) || !tintara_correct16(engine, rgb16, 1, 1, 0, 0)) {
            fprintf(stderr, "engine_host: %s: the engine refused the pixels\n", profiles[i]);
            tintara_engine_close(engine);
            return 1;
        }
        printf("%d %d %d  %d %d %d  %d %d %d  T=%d (%s)\n", rgb[0], rgb[1], rgb[2], rgb[4], rgb[5], rgb[6], rgb16[0],
               rgb16[1], rgb16[2], tintara_engine_terms(engine), tintara_engine_model(engine));
        tintara_engine_close(engine);
    }
    return 0;
}
