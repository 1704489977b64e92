// Reads a profile value as a list of integers separated by spaces.
#ifndef TINTARA_ENGINE_INTLISTREADER_H
#define TINTARA_ENGINE_INTLISTREADER_H

#include <cstdint>

#include "EngineFace.h"

// Stores at most nMax integers of the value of key in section of the file at
// path, from pOut[0] on; slots the list does not reach keep what they held.
// Returns the number stored (0 for a null pOut, an empty or missing value,
// or nMax of 0 or less). Only the first 259 characters of the value count.
std::int32_t ReadIntList(const char *section, const char *key, std::int32_t *pOut, std::int32_t nMax,
                         const char *path);
// The same from a file or from memory is in the face.

#endif
