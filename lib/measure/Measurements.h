// Measurements of a colour target: for each patch, the scanner's device RGB
// and the reference colour. Read from CGATS files (Little CMS's CGATS/IT8
// reader) or measured from the scan of a chart. The fitting library takes
// them as they come from here.
#ifndef TINTARA_MEASURE_MEASUREMENTS_H
#define TINTARA_MEASURE_MEASUREMENTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace tintara::imageio {
struct Image;
}

namespace tintara::measure {

struct Patch {
    std::string name;    // SAMPLE_ID or SAMPLE_NAME ("A1", "GS0", "12")
    double rgb[3] = {};  // device RGB, 0 to 1 of the scanner's full scale
    double lab[3] = {};  // reference CIELAB, D50
    double spread = 0.0; // robust spread of the patch's pixels (0 to 1); 0 when unknown
    std::string source;  // the file it came from
};

struct ReadOptions {
    // 0: guess from the file (0..100 for a CTI3 sheet or a .ti3 name, 0..255
    // otherwise); or 100 or 255.
    int rgbScale = 0;
};

// Reads and merges CGATS files (.ti3, CGATS.17, IT8) holding device RGB and
// reference XYZ (0..100) or Lab (D50) of each patch. A file with both gives
// its patches as they are; files with only RGB (a scan's measurements) and
// files with only a reference (the target maker's IT8 file) are joined by
// patch name. False, with a message naming the file and what is wrong, when
// a file holds no RGB or no reference fields (and no other file supplies
// them), a patch finds no reference, or a value is missing, not a finite
// number, or outside the RGB scale.
bool ReadMeasurementFiles(const std::vector<std::string> &paths, const ReadOptions &options,
                          std::vector<Patch> &patches, std::string &error);

// Writes patches as an Argyll-style .ti3 (RGB on 0..100, XYZ and Lab).
bool WriteTi3(const std::string &path, const std::vector<Patch> &patches, std::string &error);

// Reference colours of a target by patch name (a CGATS/IT8 reference file
// with XYZ or Lab, D50); rgb is left 0.
bool ReadReferenceFile(const std::string &path, std::vector<Patch> &references, std::string &error);

// A row below the field with its own number of equal cells, as tall as a
// row of the field (a grid's strip).
struct ChartStrip {
    unsigned cells = 0;
    std::vector<std::string> names;
};

// One patch of a chart: its name (empty for a cell measured against no
// reference) and the box it fills in the unit square of the patch field,
// (0, 0) the field's top left, (1, 1) its bottom right.
struct ChartBox {
    std::string name;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};

// Where the patches of a chart are. The patch field is the smallest
// rectangle that holds every patch; its corners are the corners a scan's
// chart is measured in. A grid is columns x rows of equal touching cells,
// named as the layout names them, with strips under it (rows + strips rows
// of equal height). A real chart (the built-in colorchecker24 and it8, a
// chart recognition file) lists its patches as boxes, with the gaps and the
// rows of other sizes they have; its columns, rows and names then give the
// lattice of its main field when it has one (for pictures), and the boxes
// are what is measured.
struct ChartLayout {
    unsigned columns = 0, rows = 0;
    std::vector<std::string> names; // row by row; empty for a name-less cell
    std::vector<ChartStrip> strips;
    std::vector<ChartBox> boxes;    // every patch in the layout's order; empty for a grid
    // The field's width over its height on the real chart; 0 when not known
    // (a grid's cells may have any shape).
    double aspect = 0;
    // Of each box, the share of its width and of its height measured; the
    // middle 60 % unless the chart's own file asks for less.
    double sampled = 0.6;
    std::string description; // "ColorChecker 24", "it8.cht"; empty for a grid
    std::size_t CellCount() const;
};
// The layout's patches as boxes: the boxes of a real chart, or the cells of
// a grid row by row, its strips last.
std::vector<ChartBox> LayoutBoxes(const ChartLayout &layout);
// "colorchecker24" (the ColorChecker 24 as it is: 4 rows A..D of 6 patches
// 1..6 with black gaps between them, as Argyll's reference names them
// A01..D06), "it8" (the IT8.7/1 and IT8.7/2 target: rows A..L of 22
// touching patches, and one row below them the grey scale GS0..GS23, two
// rows tall and wider than the field), "grid:COLSxROWS" (rows A, B, .., Z,
// AA, .., columns 1..COLS), or a chart recognition file (a name ending in
// .cht, or the name of one installed with Argyll, such as ColorCheckerSG).
bool ParseChartLayout(const std::string &text, ChartLayout &layout, std::string &error);

// Corners of the patch field in image pixels: top left, top right, bottom
// right, bottom left ("x0,y0,x1,y1,x2,y2,x3,y3"). They go round clockwise
// (y down); a chart scanned through its back (mirrored) goes round the
// other way.
struct Corners {
    double x[4] = {}, y[4] = {};
    bool mirrored = false;
};
// False, with a message, unless eight finite numbers that make a convex
// quadrilateral in that order, clockwise, or anticlockwise when mirrored.
bool ParseCorners(const std::string &text, Corners &corners, std::string &error);
bool ParseCorners(const std::string &text, bool mirrored, Corners &corners, std::string &error);
// The corners as ParseCorners reads them, each number with at most two
// decimals.
std::string CornersText(const Corners &corners);
// Whether the corners make a convex quadrilateral turning the way their
// mirrored flag says.
bool CornersConvex(const Corners &corners);
// The point (u, v) of the unit square of the patch field in the image,
// mapped bilinearly into the corners.
void MapIntoCorners(const Corners &corners, double u, double v, double &x, double &y);

// The part of a cell that is sampled (the layout's share of its middle), in
// the unit square of the patch field.
struct SampledArea {
    std::string name; // the layout's name; empty for a name-less cell
    double u0, u1, v0, v1;
};
// Every cell of the layout in its order (a grid row by row, the strips last).
std::vector<SampledArea> SampledAreas(const ChartLayout &layout);

// Why a cell was flagged: pixels standing apart (dust, a scratch; or the
// ringing of a JPEG), two colours in its middle (a misplaced grid), or a
// spread far above the chart's.
enum class FlagKind { Outliers, Mixed, Spread };

struct ChartResult {
    std::vector<Patch> patches;       // every named cell matched to a reference, with its spread
    std::vector<std::string> flagged; // cells whose spread is high (dust, scratches, a misplaced grid)
    std::vector<std::string> flagReasons; // why, one for each flagged cell
    std::vector<FlagKind> flagKinds;      // and of which kind
    unsigned bitsPerSample = 0;           // of the scan: 8 or 16
    // How well layout and reference fit each other: a reference of another
    // target, or a layout of another chart, leaves many of either unmatched.
    std::size_t referenceCount = 0;        // patches the reference holds
    std::size_t referencesUnused = 0;      // of those, matched to no cell
    std::size_t cellCount = 0;             // cells of the layout
    std::size_t cellsWithoutReference = 0; // of those, measured against no reference (name-less cells)
};

// Measures each cell of the chart in the uncorrected scan at path (TIFF, PNG
// or PNM, 8 or 16 bits): a robust mean of its central part. corners null
// means the whole image. Patches take the reference's name; references named
// 1..N are matched to the cells by position (row by row, strips last).
// False, with a message, when the grid lies outside the image, its cells are
// too small to measure, or a named cell has no reference.
bool MeasureChartScan(const std::string &path, const ChartLayout &layout, const Corners *corners,
                      const std::vector<Patch> &references, ChartResult &result, std::string &error);
// Only the checks of the layout and the references that MeasureChartScan
// makes before it reads the scan.
bool CheckChartReferences(const ChartLayout &layout, const std::vector<Patch> &references, std::string &error);
// The same for a scan already read; name is its file, for the patches'
// source and for messages.
bool MeasureChartImage(const imageio::Image &image, const std::string &name, const ChartLayout &layout,
                       const Corners *corners, const std::vector<Patch> &references, ChartResult &result,
                       std::string &error);

} // namespace tintara::measure

#endif
