// The structure of a CGATS file read word by word as Little CMS's IT8
// reader (2.14, Debian 12's) reads it, before the file reaches that reader:
// it trusts the counts a file declares and crashes when they disagree with
// what follows, and it ends a number at the first character that cannot
// continue it, so "3.BEGIN_DATA_FORMAT" is two words to it. A file passes
// only when its words are separated as a person reads them and its tables
// are what that reader takes safely; anything else is refused with a
// message naming the line.
#ifndef TINTARA_MEASURE_CGATSSTRUCTURE_H
#define TINTARA_MEASURE_CGATSSTRUCTURE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tintara::measure {

// Limits of the checked structure. The reader keeps its tables in a fixed
// array of 255 and sizes a table's data as (fields + 1) x (sets + 1)
// pointers in 32 bits, so both are kept far below where that breaks.
constexpr std::size_t kCgatsMaxBytes = std::size_t(256) << 20;
constexpr int kCgatsMaxTables = 100;
constexpr long kCgatsMaxCount = 0x7ffe;               // fields or sets, as the reader allows
constexpr double kCgatsMaxValues = double(1 << 24);   // fields x sets of a table

// A table as the check counted it: what Little CMS then holds of it.
struct CgatsTableShape {
    long fields = 0;        // NUMBER_OF_FIELDS, 0 when not given
    long sets = 0;          // NUMBER_OF_SETS, 0 when not given
    long formatFields = 0;  // names in its data format
    std::size_t values = 0; // in its data
};

// True when text (a whole file) has the structure Little CMS reads safely
// and as written; otherwise false with problem, a message without the
// file's name ("line 2: ...", or about a table). shape, when given, gets
// the tables counted (none for a text the reader takes for no CGATS file).
bool CheckCgatsStructure(const std::string &text, std::string &problem,
                         std::vector<CgatsTableShape> *shape = nullptr);

} // namespace tintara::measure

#endif
