// Measurements of a colour target: for each patch, the scanner's device RGB
// and the reference colour. Read from CGATS files (Little CMS's CGATS/IT8
// reader) or measured from the scan of a chart. The fitting library takes
// them as they come from here.
#ifndef TINTARA_MEASURE_MEASUREMENTS_H
#define TINTARA_MEASURE_MEASUREMENTS_H

#include <string>
#include <vector>

namespace tintara::measure {

struct Patch {
    std::string name;    // SAMPLE_ID or SAMPLE_NAME ("A1", "GS0", "12")
    double rgb[3] = {};  // device RGB, 0 to 1 of the scanner's full scale
    double lab[3] = {};  // reference CIELAB, D50
    double spread = 0.0; // robust spread of the patch's pixels (0 to 1); 0 when unknown
    std::string source;  // the file it came from
};

struct ReadOptions {
    int rgbScale = 0; // 0: guess from the file (0..100 for .ti3, 0..255 otherwise); or 100 or 255
};

// Reads and merges CGATS files (.ti3, CGATS.17, IT8) holding device RGB and
// reference XYZ (0..100) or Lab (D50) of each patch. False, with a message
// naming the file and what is wrong, when a file holds no RGB or no
// reference fields, or a value is not finite.
bool ReadMeasurementFiles(const std::vector<std::string> &paths, const ReadOptions &options,
                          std::vector<Patch> &patches, std::string &error);

// Writes patches as an Argyll-style .ti3 (RGB on 0..100, XYZ and Lab).
bool WriteTi3(const std::string &path, const std::vector<Patch> &patches, std::string &error);

// Reference colours of a target by patch name (a CGATS/IT8 reference file
// with XYZ or Lab, D50); rgb is left 0.
bool ReadReferenceFile(const std::string &path, std::vector<Patch> &references, std::string &error);

// Where the patches of a chart are: columns x rows of equal cells, named as
// the layout names them, in the quadrilateral of the patch field.
struct ChartLayout {
    unsigned columns = 0, rows = 0;
    std::vector<std::string> names; // row by row; empty for a name-less cell
};
// "colorchecker24", "it8" or "grid:COLSxROWS".
bool ParseChartLayout(const std::string &text, ChartLayout &layout, std::string &error);

// Corners of the patch field in image pixels: top left, top right, bottom
// right, bottom left ("x0,y0,x1,y1,x2,y2,x3,y3").
struct Corners {
    double x[4] = {}, y[4] = {};
};
bool ParseCorners(const std::string &text, Corners &corners, std::string &error);

struct ChartResult {
    std::vector<Patch> patches;       // every named cell matched to a reference, with its spread
    std::vector<std::string> flagged; // cells whose spread is high (dust, scratches, a misplaced grid)
};

// Measures each cell of the chart in the uncorrected scan at path (TIFF, PNG
// or PNM, 8 or 16 bits): a robust mean of its central part. corners null
// means the whole image. False, with a message, when the grid lies outside
// the image or names do not match the references.
bool MeasureChartScan(const std::string &path, const ChartLayout &layout, const Corners *corners,
                      const std::vector<Patch> &references, ChartResult &result, std::string &error);

} // namespace tintara::measure

#endif
