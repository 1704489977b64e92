// One data table of a CGATS file, as Little CMS's IT8 reader gives it, with
// every value checked: the reader itself returns 0 for a missing field, for
// "inf" and for a number written with a decimal comma, so the text of each
// value is converted here and refused when it is not a finite number.
#ifndef TINTARA_MEASURE_CGATSTABLE_H
#define TINTARA_MEASURE_CGATSTABLE_H

#include <array>
#include <string>
#include <vector>

namespace tintara::measure {

struct CgatsTable {
    std::string path;
    std::string sheetType; // without the blanks some writers pad it with
    unsigned index = 0;    // of the table in its file
    bool hasRgb = false;
    bool hasReference = false;
    std::string referenceFields; // "XYZ" or "LAB"
    // Per row; a vector stays empty when its column is absent.
    std::vector<std::string> sampleIds, sampleNames, sampleLocations;
    std::vector<std::array<double, 3>> rgb; // as written in the file (0..100 or 0..255)
    std::vector<std::array<double, 3>> lab; // reference as CIELAB D50
    std::size_t Rows() const { return rgb.size() > lab.size() ? rgb.size() : lab.size(); }
    // SAMPLE_ID, else SAMPLE_NAME, else SAMPLE_LOC, else the row number from 1.
    std::string PatchName(std::size_t row) const;
};

// Reads every table of a CGATS file. False, with a message naming the file,
// when the file cannot be read or a value of an RGB or reference field is
// missing, not a number, not finite or written with a decimal comma.
bool LoadCgatsFile(const std::string &path, std::vector<CgatsTable> &tables, std::string &error);

// Converts text as the C locale does, the whole text or nothing.
bool ParseCgatsNumber(const char *text, double &value);
// The shortest text in fixed notation that converts back to value, as the
// C locale writes it.
std::string FormatCgatsNumber(double value);

} // namespace tintara::measure

#endif
