// tintara._ChartScan: one chart scan held in memory for a page that shows
// it and lets a user move its corners: its sRGB view, the chart found in it
// (with the fields the finder tried) and the patches measured at any
// corners, each through the same library calls a fit makes, so what the
// page shows is what the fit will measure.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "ImageOptions.h"
#include "colour/SrgbDisplay.h"
#include "fit/ChartDiagnostic.h"
#include "fit/ScanView.h"
#include "fit/TargetPatches.h"

namespace py = pybind11;

namespace tintara::python {

namespace {

py::list CornerList(const measure::Corners &corners) {
    py::list xy;
    for (int i = 0; i < 4; ++i) {
        xy.append(corners.x[i]);
        xy.append(corners.y[i]);
    }
    return xy;
}

class ChartScan {
public:
    ChartScan(const py::handle &path) : m_path(PathText(path)) {
        std::string error;
        bool read;
        {
            py::gil_scoped_release unlocked;
            read = imageio::ReadImage(m_path, m_target.scan, error);
        }
        if (!read)
            RaiseImageError(error);
        m_target.fromChart = true;
    }

    std::uint32_t Width() const { return m_target.scan.info.width; }
    std::uint32_t Height() const { return m_target.scan.info.height; }
    unsigned Bits() const { return m_target.scan.info.bitsPerSample; }

    py::dict View(std::uint32_t longest, const std::string &space) const {
        colour::Space from;
        if (!colour::ParseSpace(space, from))
            throw py::value_error("unknown space '" + space + "' (" + colour::SpaceNames() + ")");
        fit::ScanView view;
        {
            py::gil_scoped_release unlocked;
            view = fit::MakeScanView(m_target.scan, fit::ViewReduction(Width(), Height(), longest), from);
        }
        py::dict d;
        d["reduce"] = view.reduce;
        d["width"] = view.width;
        d["height"] = view.height;
        d["srgb"] = py::bytes(reinterpret_cast<const char *>(view.srgb.data()), view.srgb.size());
        return d;
    }

    // The chart of layout found (corners None) or placed at corners, and
    // measured there; the layout and references are kept for Measure. A
    // chart "auto" is chosen from the reference as a fit chooses it: among
    // the layouts it names, the one found whose colours agree best (the
    // first of them when corners are given).
    py::dict Locate(const std::string &chart, const py::handle &reference,
                    const std::optional<std::string> &corners, bool mirrored) {
        fit::TargetSource source;
        source.files = {m_path};
        source.chart = chart;
        source.reference = PathText(reference);
        source.corners = corners.value_or("");
        source.mirrored = mirrored;
        fit::TargetScan &t = m_target;
        t.found = t.notFound = t.fieldSeen = false;
        t.placement.clear();
        t.tilt = 0;
        t.search = {};
        t.chart = {};
        t.layoutName.clear();
        t.layoutChoice.clear();
        m_choices.clear();
        m_auto = fit::TargetChart(source) == "auto";
        m_located = false;
        std::string error;
        if ((corners && !measure::ParseCorners(*corners, mirrored, t.corners, error)) ||
            !measure::ReadReferenceFile(source.reference, m_references, error) ||
            !fit::TargetLayouts(source, m_references, m_choices, error) ||
            !measure::CheckChartReferences(m_choices.front().layout, m_references, error))
            return Failure(error, false);
        // Until one is found, the first the reference names is drawn and
        // measured at the corners a user gives, as a fit with corners takes it.
        t.layout = m_choices.front().layout;
        t.layoutName = m_choices.front().name;
        m_located = true;
        std::vector<measure::Patch> patches;
        bool measured;
        {
            py::gil_scoped_release unlocked;
            measured = fit::MeasureTargetScan(source, m_references, m_choices, t, patches, error);
        }
        if (!measured)
            return Failure(error, true);
        return Outcome();
    }

    // The patches at corners (8 numbers, the layout's order), after Locate.
    py::dict Measure(const std::vector<double> &xy, bool mirrored) {
        if (!m_located)
            throw py::value_error("no chart located yet: give the layout and reference first");
        if (xy.size() != 8)
            throw py::value_error("corners are 8 numbers: x0,y0,x1,y1,x2,y2,x3,y3");
        // Through the corners' text, so that what is measured here is what
        // the same corners given to a fit measure.
        measure::Corners given;
        for (int i = 0; i < 4; ++i) {
            given.x[i] = xy[2 * i];
            given.y[i] = xy[2 * i + 1];
        }
        given.mirrored = mirrored;
        measure::Corners corners;
        std::string error;
        if (!measure::ParseCorners(measure::CornersText(given), mirrored, corners, error))
            return Failure(error, true, &given);
        fit::TargetScan &t = m_target;
        measure::ChartResult result;
        bool measured;
        {
            py::gil_scoped_release unlocked;
            measured =
                measure::MeasureChartImage(t.scan, m_path, t.layout, &corners, m_references, result, error);
        }
        if (!measured)
            return Failure(error, true, &corners);
        t.corners = corners;
        t.chart = std::move(result);
        return Outcome();
    }

private:
    // The layout measured (None before one is), and when it was chosen
    // from the reference, what else the reference names.
    py::object Layout(bool located) const {
        if (!located || m_choices.empty())
            return py::none();
        const fit::TargetScan &t = m_target;
        py::dict d;
        d["name"] = FsText(t.layoutName);
        d["words"] = FsText(fit::LayoutWords(t.layoutName, t.layout));
        d["chosen"] = m_auto;
        d["choice"] = FsText(t.layoutChoice);
        std::size_t i = 0;
        while (i < m_choices.size() && m_choices[i].name != t.layoutName)
            ++i;
        py::list alike;
        for (std::size_t j = 0; j < m_choices.size(); ++j)
            if (j != i)
                alike.append(FsText(fit::LayoutWords(m_choices[j].name, m_choices[j].layout)));
        d["alike"] = alike;
        d["references"] = m_references.size();
        return d;
    }

    py::dict Base(bool located) const {
        py::dict d;
        py::list areas;
        if (located)
            for (const measure::SampledArea &area : measure::SampledAreas(m_target.layout))
                areas.append(py::make_tuple(FsText(area.name), area.u0, area.u1, area.v0, area.v1));
        d["areas"] = areas;
        py::list candidates;
        for (const fit::CandidateField &field : fit::CandidatesTried(m_target.search, m_target.found))
            candidates.append(py::make_tuple(CornerList(field.corners), field.corners.mirrored,
                                             FsText(field.why), FsText(fit::CornersArgument(field.corners))));
        d["candidates"] = candidates;
        d["found"] = m_target.found;
        d["placement"] = m_target.found ? py::object(FsText(m_target.placement)) : py::object(py::none());
        d["tilt"] = m_target.tilt;
        d["layout"] = Layout(located);
        return d;
    }

    py::dict Failure(const std::string &error, bool located, const measure::Corners *at = nullptr) const {
        py::dict d = Base(located);
        d["measured"] = false;
        d["error"] = FsText(error);
        d["field_seen"] = m_target.fieldSeen;
        if (at) {
            d["corners"] = CornerList(*at);
            d["mirrored"] = at->mirrored;
        }
        return d;
    }

    py::dict Outcome() const {
        const fit::TargetScan &t = m_target;
        py::dict d = Base(true);
        d["measured"] = true;
        d["corners"] = CornerList(t.corners);
        d["mirrored"] = t.corners.mirrored;
        d["corners_text"] = FsText(measure::CornersText(t.corners));
        d["corners_argument"] = FsText(fit::CornersArgument(t.corners));
        py::dict flagged;
        for (std::size_t i = 0; i < t.chart.flagged.size(); ++i)
            flagged[FsText(t.chart.flagged[i])] =
                FsText(i < t.chart.flagReasons.size() ? t.chart.flagReasons[i] : "");
        d["flagged"] = flagged;
        py::list patches;
        for (const measure::Patch &patch : t.chart.patches)
            patches.append(
                py::make_tuple(FsText(patch.name), py::make_tuple(patch.rgb[0], patch.rgb[1], patch.rgb[2]),
                               py::make_tuple(patch.lab[0], patch.lab[1], patch.lab[2]), patch.spread));
        d["patches"] = patches;
        return d;
    }

    std::string m_path;
    fit::TargetScan m_target;
    std::vector<measure::Patch> m_references;
    std::vector<measure::LayoutChoice> m_choices; // what Locate's chart may be
    bool m_auto = false; // the layout is chosen from the reference
    bool m_located = false;
};

// CIELAB D50 colours as 8-bit sRGB for the screen, as the pictures show them.
py::bytes SrgbOfLab(const std::vector<std::array<double, 3>> &lab) {
    std::vector<double> values;
    for (const auto &colour : lab)
        values.insert(values.end(), colour.begin(), colour.end());
    std::vector<std::uint8_t> srgb(values.size());
    if (!lab.empty())
        colour::SrgbDisplay(colour::Space::Srgb).Lab(values.data(), srgb.data(), lab.size());
    return py::bytes(reinterpret_cast<const char *>(srgb.data()), srgb.size());
}

} // namespace

void BindChart(py::module_ &module) {
    module.def(
        "_space_names", [] { return FsText(colour::SpaceNames()); },
        "The colour spaces a profile may be fitted for, as the program lists them.");
    module.def("_srgb_of_lab", &SrgbOfLab, py::arg("lab"),
               "CIELAB D50 colours as 8-bit sRGB bytes (relative colorimetric, clipped by Little CMS).");
    py::class_<ChartScan>(module, "_ChartScan",
                          "A chart scan held for a page: its view, its chart found and measured.")
        .def(py::init<const py::handle &>(), py::arg("path"))
        .def_property_readonly("width", &ChartScan::Width)
        .def_property_readonly("height", &ChartScan::Height)
        .def_property_readonly("bits", &ChartScan::Bits)
        .def("view", &ChartScan::View, py::arg("longest"), py::arg("space") = "srgb",
             "The scan reduced by whole pixels to at most longest a side, as 8-bit sRGB bytes.")
        .def("locate", &ChartScan::Locate, py::arg("chart"), py::arg("reference"),
             py::arg("corners") = py::none(), py::arg("mirrored") = false,
             "The chart found (or placed at corners) and measured, as a fit does.")
        .def("measure", &ChartScan::Measure, py::arg("corners"), py::arg("mirrored") = false,
             "The patches measured at these corners (8 numbers).");
}

} // namespace tintara::python
