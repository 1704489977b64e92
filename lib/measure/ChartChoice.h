// Which chart a reference belongs to: the layouts (built in, and the chart
// recognition files installed) whose patches the reference names.
#ifndef TINTARA_MEASURE_CHARTCHOICE_H
#define TINTARA_MEASURE_CHARTCHOICE_H

#include "measure/Measurements.h"

#include <string>
#include <vector>

namespace tintara::measure {

struct LayoutChoice {
    std::string name; // as --chart takes it: "colorchecker24", or the installed file's path
    ChartLayout layout;
    std::size_t unused = 0; // the reference's patches left over
};

// The layouts whose every named patch has a reference of that name (or, for
// references numbered 1..N, whose patch count is N), with the fewest of the
// reference's patches left over; built-in layouts first, then installed
// files by name; a layout with the same boxes and names as one before it is
// left out. Empty, with a message, when no layout fits the reference.
bool ChooseChartLayouts(const std::vector<Patch> &references, const std::vector<std::string> &installedFiles,
                        std::vector<LayoutChoice> &choices, std::string &error);
// Over the built-in layouts and InstalledChartFiles().
bool ChooseChartLayouts(const std::vector<Patch> &references, std::vector<LayoutChoice> &choices, std::string &error);

} // namespace tintara::measure

#endif
