// Scans of charts drawn from formulas, for the tests and benchmarks of the
// finder and the fit: a layout's patches in the colours given, on the card a
// real chart has (black gaps and card for a ColorChecker, paper for a print,
// film in a dark mount for a slide), with what lies round it in a real scan
// (a frame, row and column labels, a title, a ruler, a page of text with a
// photograph, the scanner's lid), turned, mirrored, tilted, with noise and
// light fall-off. Deterministic: the same scene gives the same pixels on
// every machine.
#ifndef TINTARA_MEASURE_CHARTRENDERER_H
#define TINTARA_MEASURE_CHARTRENDERER_H

#include "imageio/ImageIO.h"
#include "measure/Measurements.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tintara::measure {

enum class ChartSurround {
    Lid,   // the card on the scanner's grey lid
    Page,  // the card on a page with lines of text and a photograph beside it
    Slide, // film in a dark mount, the scanner's light round it
    Fill,  // the patch field is the whole scan
};

struct ChartScene {
    double patch = 20;  // pixels across the layout's narrowest patch
    int turn = 0;       // degrees clockwise, after mirroring: 0, 90, 180 or 270
    bool mirrored = false;
    double tilt = 0;    // degrees clockwise, on top of the turn
    ChartSurround surround = ChartSurround::Lid;
    // The card's colour between and round the patches (0 to 1 device RGB):
    // black for a ColorChecker, paper for a print.
    double card[3] = {0.05, 0.05, 0.05};
    double cardMargin = 0.6; // of a patch, round the field
    bool frame = false;      // a thin dark line round the card
    bool labels = false;     // row letters and column numbers beside the field
    bool title = false;      // a line of large text above it
    bool ruler = false;      // a ruler with ticks below it
    bool blank = false;      // the card without its patches
    double offsetX = 0, offsetY = 0; // the field's centre from the scene's, in pixels
    double noise = 0;   // standard deviation, in codes of 8 bits
    double falloff = 0; // the light lost across the scan, from its top left to its bottom right (0.25: 25 %)
    unsigned bits = 16; // 8 or 16
    std::uint32_t seed = 1;
};

struct RenderedChart {
    imageio::Image image;
    Corners corners; // the patch field's true corners, in the layout's order
};

// The cards of real charts, in device RGB (0 to 1): a ColorChecker's black,
// a print's paper, a slide's film base.
constexpr double kCheckerCard[3] = {0.05, 0.05, 0.05};
constexpr double kPaperCard[3] = {0.93, 0.92, 0.89};
constexpr double kFilmCard[3] = {0.12, 0.11, 0.12};
void SetCard(ChartScene &scene, const double (&card)[3]);

// A chart to draw: a layout, its references (the ColorChecker's published
// values for colorchecker24, else an IT8-like target of that seed), named
// as the layout names its boxes (a layout whose names the target does not
// use takes its patches in order), and each box's device RGB through the
// default flatbed, noiseless, in the layout's order.
struct SceneTarget {
    ChartLayout layout;
    std::vector<Patch> references;
    std::vector<Patch> colours;
};
// False with the layout's message when layoutName is no layout.
bool MakeSceneTarget(const std::string &layoutName, std::uint32_t seed, SceneTarget &target, std::string &error);

// The scan as a JPEG of that quality would give it back (16-bit samples
// rounded to 8 bits first): written at path, read and removed. False with
// the image library's message.
bool ThroughJpeg(const imageio::Image &scan, int quality, const std::string &path, imageio::Image &back,
                 std::string &error);

// Draws the scene; colours holds each box's device RGB (0 to 1) in the
// layout's order (LayoutBoxes), as ScanPatches gives them.
RenderedChart RenderChartScan(const ChartLayout &layout, const std::vector<Patch> &colours, const ChartScene &scene);

} // namespace tintara::measure

#endif
