// What would get a refused request through. The library's message says what
// is wrong; the front end that asked turns the remedy into its own hint (a
// flag for the program, a keyword for Python).
#ifndef TINTARA_IMAGEIO_REMEDY_H
#define TINTARA_IMAGEIO_REMEDY_H

namespace tintara::imageio {

enum class Remedy {
    None,
    ReplaceInput,     // the output is the input: allow replacing it
    StreamableFormat, // the format cannot go to a stream: choose one that can
    LevelCodec,       // a level for a codec that takes none: choose one that does, or no level
    CorrectAgain,     // the input records a correction already: allow correcting it once more
    FreeSpace,        // the output's file system has no room for it (full, a quota, its size limit)
    // A codec option the output's format does not take: leave it out.
    NoLevel,
    NoQuality,
    NoCompression,
    NoPredictor,
    ProfileAsInput, // a profile given as an image to correct: it goes where the profile is named
};

} // namespace tintara::imageio

#endif
