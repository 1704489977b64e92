// Chart recognition files (.cht), the field's description of where each
// patch of a chart lies: boxes named by ranges of labels, in the chart's own
// units, with the values the maker expects. Argyll installs dozens of them
// (ColorChecker, ColorCheckerSG, Passport, IT8 in its makers' variants,
// SpyderChecker, QPcard, ...); they are read as data.
#ifndef TINTARA_MEASURE_CHARTFILE_H
#define TINTARA_MEASURE_CHARTFILE_H

#include "measure/Measurements.h"

#include <string>
#include <vector>

namespace tintara::measure {

// Where Debian's argyll-ref installs its chart recognition files.
const char *InstalledChartFolder();

// Whether a chart layout's text names a chart recognition file: it ends in
// .cht, or an installed file of that name and .cht exists.
bool IsChartFileName(const std::string &text);
// The file's path: the text itself when it ends in .cht, else the installed
// file of that name.
std::string ChartFilePath(const std::string &text);

// The installed chart recognition files, sorted by name; empty when none are
// installed.
std::vector<std::string> InstalledChartFiles();

// Reads a chart recognition file: every patch box (the X and Y lines; the
// fiducial and diagnostic lines are not patches) becomes a box of the layout
// in the field that holds them all, BOX_SHRINK narrows what is sampled, and
// EXPECTED values, when given, are kept in expected. False, with a message
// naming the file, the line and what is wrong.
bool ReadChartFile(const std::string &path, ChartLayout &layout, std::string &error);
bool ReadChartFile(const std::string &path, ChartLayout &layout, std::vector<Patch> &expected,
                   std::string &error);
// The same from the file's text; name is for the messages.
bool ParseChartFile(const std::string &text, const std::string &name, ChartLayout &layout,
                    std::vector<Patch> &expected, std::string &error);

} // namespace tintara::measure

#endif
