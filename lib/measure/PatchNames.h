// Patch names as charts and reference files write them: "A1" and "A01",
// "GS0" and "GS00" name the same patch.
#ifndef TINTARA_MEASURE_PATCHNAMES_H
#define TINTARA_MEASURE_PATCHNAMES_H

#include <string>

namespace tintara::measure {

// Upper case, surrounding blanks removed, leading zeros of every run of
// digits dropped ("a01" -> "A1", "GS00" -> "GS0").
std::string NormalisePatchName(const std::string &name);

// Whether name is a plain count ("1", "024"): references named 1..N are
// matched to chart cells by position.
bool IsPatchNumber(const std::string &name);

} // namespace tintara::measure

#endif
