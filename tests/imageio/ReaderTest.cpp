// The readers: palette images expanded, JPEG metadata carried over.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"

namespace {

using namespace codectest;

} // namespace
