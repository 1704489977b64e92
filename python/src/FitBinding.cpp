// tintara.fit / tintara.verify: the fit and verify workflows of lib/fit, the
// same ones `tintara fit` and `tintara verify` run, with their outcomes as
// dicts that python/tintara/fitting.py turns into results and exceptions.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "ImageOptions.h"
#include "fit/FitWorkflow.h"
#include "fit/VerifyWorkflow.h"

namespace py = pybind11;

namespace tintara::python {

namespace {

// Exposes two workflows to Python, one that fits a profile and one that verifies a profile against
// measurements, by turning arguments into a request and the outcome into a dict. Both pass their
// measurement arguments through Source, check the remaining options, and then run the workflow
// with the interpreter lock released. Bad arguments raise ValueError before the workflow starts,
// whereas a failed or refused run is described by the status, error and remedy entries. The result
// dict is built only once the lock is held again.
const char *RemedyName(fit::FitRemedy remedy) {
    switch (remedy) {
    case fit::FitRemedy::None:
        break;
    case fit::FitRemedy::Replace:
        return "replace";
    case fit::FitRemedy::GiveCorners:
        return "corners";
    case fit::FitRemedy::CheckReference:
        return "check_reference";
    case fit::FitRemedy::MeasureScan:
        return "chart";
    case fit::FitRemedy::CheckChart:
        return "check_chart";
    case fit::FitRemedy::CheckTarget:
        return "check_target";
    case fit::FitRemedy::ScanToTiff:
        return "scan_to_tiff";
    case fit::FitRemedy::NameSpace:
        return "space";
    case fit::FitRemedy::FollowIcc:
        return "follow_icc";
    case fit::FitRemedy::InputIcc:
        return "input_icc";
    }
    // FitRemedy::None leaves the switch for this line, so the absence of a remedy reaches Python
    // as an empty string, not as None.
    return "";
}

colour::Space SpaceFromName(const std::string &name) {
    colour::Space space;
    if (!colour::ParseSpace(name, space))
        throw py::value_error("unknown space '" + name + "' (" + colour::SpaceNames() + ")");
    return space;
}

// Shared by Fit and Verify so that both accept the same combinations. The checks build on each
// other: once chart and reference are known to come together, testing chart alone allows both to
// be dereferenced. For example, corners without chart fails, and so does mirrored with a chart but
// no corners.
fit::TargetSource Source(const std::vector<std::string> &files, const std::optional<std::string> &chart,
                         const std::optional<std::string> &reference,
                         const std::optional<std::string> &corners, bool mirrored,
                         std::optional<int> rgbScale) {
    fit::TargetSource source;
    source.files = files;
    if (rgbScale) {
        if (*rgbScale != 100 && *rgbScale != 255)
            throw py::value_error("rgb_scale must be 100 or 255");
        source.rgbScale = *rgbScale;
    }
    if (chart.has_value() != reference.has_value())
        throw py::value_error("chart= and reference= go together");
    if ((corners || mirrored) && !chart)
        throw py::value_error("corners= and mirrored= go with chart=");
    if (mirrored && !corners)
        throw py::value_error("mirrored= goes with corners=");
    if (chart) {
        if (files.size() != 1)
            throw py::value_error("a chart is measured from one scan");
        source.chart = *chart;
        source.reference = *reference;
    }
    if (corners)
        source.corners = *corners;
    source.mirrored = mirrored;
    return source;
}

// Callers test fromChart first and put None in place of this dict when there was no chart. Only
// placement depends on the chart having been found; tilt and corners are given either way.
py::dict ChartDict(const fit::TargetScan &target) {
    py::dict chart;
    chart["found"] = target.found;
    chart["placement"] = target.found ? py::object(FsText(target.placement)) : py::object(py::none());
    chart["tilt"] = target.tilt;
    chart["corners"] = FsText(measure::CornersText(target.corners));
    chart["mirrored"] = target.corners.mirrored;
    py::list flagged;
    const measure::ChartResult &result = target.chart;
    // Names and reasons are parallel lists, and the reasons may be the shorter one. With three
    // names and two reasons, the third name gets an empty reason instead of a read past the end.
    for (std::size_t i = 0; i < result.flagged.size(); ++i)
        flagged.append(py::make_tuple(FsText(result.flagged[i]),
                                      FsText(i < result.flagReasons.size() ? result.flagReasons[i] : "")));
    chart["flagged"] = flagged;
    return chart;
}

py::dict StatsDict(const base::ErrorStats &stats) {
    py::dict d;
    d["mean"] = stats.mean;
    d["median"] = stats.median;
    d["p95"] = stats.p95;
    d["max"] = stats.max;
    return d;
}

// A failed fit returns early with status, error and remedy alone, so Python must look at status
// before it reads any other entry. A refused fit still carries the profile text, the report and
// the problems.
py::dict Fit(const std::vector<std::string> &measurements, const std::optional<std::string> &output,
             const std::optional<std::string> &chart, const std::optional<std::string> &reference,
             const std::optional<std::string> &corners, bool mirrored, std::optional<int> rgbScale,
             const std::string &space, const std::string &depth, std::int32_t terms, int folds, bool positive,
             std::optional<long> threads, const std::optional<std::string> &report,
             const std::optional<std::string> &plot, const std::optional<std::string> &diagnostic,
             const std::optional<std::string> &saveMeasurements, const std::optional<std::string> &patches,
             bool replace, bool force, const py::object &progress, const std::optional<std::string> &fromIcc) {
    fit::FitRequest request;
    // Comes before Source so that a mix such as chart= with from_icc= is answered with the message
    // about from_icc=, not with one about a missing reference.
    if (fromIcc && (chart || reference || corners || mirrored || rgbScale || diagnostic || saveMeasurements))
        throw py::value_error("chart=, reference=, corners=, mirrored=, rgb_scale=, diagnostic= and "
                              "save_measurements= do not go with from_icc=");
    request.source = Source(measurements, chart, reference, corners, mirrored, rgbScale);
    if (fromIcc)
        request.source.icc = *fromIcc;
    // The constant kProfileNotWritten stands in for output=None below. A caller passing that same
    // text as a file name would be mistaken for one who wants no file, so it is refused along with
    // an empty name.
    if (output && (output->empty() || *output == fit::kProfileNotWritten))
        throw py::value_error("output= names a file, or is None for the text alone");
    request.profilePath = output ? *output : fit::kProfileNotWritten;
    request.space = SpaceFromName(space);
    if (depth != "8" && depth != "16" && depth != "both")
        throw py::value_error("depth must be '8', '16' or 'both'");
    request.depth = depth == "8" ? fit::Depth::Eight : depth == "16" ? fit::Depth::Sixteen : fit::Depth::Both;
    if (terms < 0 || terms > 999)
        throw py::value_error("terms must be a term count or 'auto'");
    request.terms = terms;
    if (folds < 2 || folds > 99)
        throw py::value_error("folds must be 2 to 99");
    request.folds = folds;
    request.positive = positive;
    // The range is checked before the cast, since a negative long made unsigned would become a
    // huge thread count. Without threads= the request keeps its default.
    if (threads) {
        if (*threads < 1 || *threads > 1024)
            throw py::value_error("threads must be 1 to 1024");
        request.threads = static_cast<unsigned>(*threads);
    }
    // An option left as None becomes an empty string in the request, here and in the four
    // assignments that follow.
    request.report = report.value_or("");
    request.plot = plot.value_or("");
    request.diagnostic = diagnostic.value_or("");
    request.saveMeasurements = saveMeasurements.value_or("");
    request.patches = patches.value_or("");
    if (!chart && (diagnostic || saveMeasurements))
        throw py::value_error("diagnostic= and save_measurements= go with chart=");
    request.replace = replace;
    request.force = force;
    // The workers report one at a time; the callable runs under the lock.
    if (!progress.is_none())
        request.progress = [&progress](std::size_t done, std::size_t total) {
            py::gil_scoped_acquire locked;
            try {
                progress(done, total);
            } catch (py::error_already_set &) {
                // A failing observer does not stop the fit.
            }
        };

    fit::FitOutcome outcome;
    {
        // The inner scope gives the lock back before any dict is built, even when the workflow
        // throws. The request holds C++ values and a reference to progress, so setting it up
        // leaves no Python object to be touched unlocked.
        py::gil_scoped_release unlocked;
        outcome = fit::RunFitWorkflow(request);
    }
    py::dict d;
    d["status"] = outcome.status == fit::FitStatus::Written   ? "written"
                  : outcome.status == fit::FitStatus::Refused ? "refused"
                                                              : "failed";
    d["error"] = FsText(outcome.error);
    d["remedy"] = RemedyName(outcome.remedy);
    if (outcome.status == fit::FitStatus::Failed)
        return d;
    const fit::FitReport &r = outcome.report;
    d["profile"] = FsText(outcome.profileText);
    // A path is reported only for a profile that was written. A refused fit, or one run with
    // output=None, gives None here although the profile text is present.
    d["profile_path"] = output && outcome.status == fit::FitStatus::Written ? py::object(FsText(*output))
                                                                            : py::object(py::none());
    d["report_text"] = FsText(outcome.reportText);
    d["report_json"] = FsText(fit::ReportJson(r));
    py::list problems;
    for (const std::string &problem : r.problems)
        problems.append(FsText(problem));
    d["problems"] = problems;
    d["space_warning"] = r.spaceWarning.empty() ? py::object(py::none()) : py::object(FsText(r.spaceWarning));
    d["scan_warning"] = r.scanWarning.empty() ? py::object(py::none()) : py::object(FsText(r.scanWarning));
    d["chart"] = r.target.fromChart ? py::object(ChartDict(r.target)) : py::object(py::none());
    py::list errors;
    // These errors travel beside the status and do not change it here, so a written profile can
    // still come with entries in this list.
    for (const std::string &error : outcome.outputErrors)
        errors.append(FsText(error));
    d["output_errors"] = errors;
    return d;
}

// The verdict is for one chosen depth, while the statistics and the patch rows cover both 8 and 16
// bits. CheckProfile comes after the argument checks and before the lock is released.
py::dict Verify(const std::string &profile, const std::vector<std::string> &measurements,
                const std::optional<std::string> &chart, const std::optional<std::string> &reference,
                const std::optional<std::string> &corners, bool mirrored, std::optional<int> rgbScale,
                const std::optional<std::string> &space, const std::optional<std::string> &patches,
                std::optional<double> maxMean, const std::string &depth, bool acceptErrors) {
    fit::VerifyRequest request;
    request.profilePath = profile;
    request.source = Source(measurements, chart, reference, corners, mirrored, rgbScale);
    if (measurements.empty())
        throw py::value_error("no measurements given");
    if (space)
        request.space = SpaceFromName(*space);
    request.patches = patches.value_or("");
    if (maxMean) {
        // Written as a negated comparison so that NaN is refused too: NaN >= 0 is false, whereas a
        // test for a value below 0 would let it through.
        if (!(*maxMean >= 0))
            throw py::value_error("max_mean must be a dE00 of 0 or more");
        request.maxMean = *maxMean;
    }
    if (depth != "8" && depth != "16")
        throw py::value_error("depth must be '8' or '16'");
    request.judged = depth == "8" ? fit::Depth::Eight : fit::Depth::Sixteen;
    CheckProfile(profile, acceptErrors);

    fit::VerifyOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = fit::RunVerifyWorkflow(request);
    }
    py::dict d;
    d["status"] = outcome.status == fit::VerifyStatus::Within       ? "within"
                  : outcome.status == fit::VerifyStatus::AboveLimit ? "above_limit"
                                                                    : "failed";
    d["error"] = FsText(outcome.error);
    d["remedy"] = RemedyName(outcome.remedy);
    // The test is on the text, not on the status: the full result follows whenever the workflow
    // produced a text, and otherwise only status, error and remedy are present.
    if (outcome.text.empty())
        return d;
    d["space"] = colour::SpaceName(outcome.space);
    d["text"] = FsText(outcome.text);
    d["scan_warning"] =
        outcome.scanWarning.empty() ? py::object(py::none()) : py::object(FsText(outcome.scanWarning));
    d["judged_mean"] = outcome.judgedMean;
    py::dict stats;
    stats["8bit"] = StatsDict(outcome.verification.stats.eight);
    stats["16bit"] = StatsDict(outcome.verification.stats.sixteen);
    d["stats"] = stats;
    py::list rows;
    for (const fit::PatchResult &patch : outcome.verification.patches) {
        py::dict row;
        row["name"] = FsText(patch.name);
        row["device_rgb"] = py::make_tuple(patch.rgb[0], patch.rgb[1], patch.rgb[2]);
        row["reference_lab"] = py::make_tuple(patch.reference[0], patch.reference[1], patch.reference[2]);
        row["dE00_8bit"] = patch.error8;
        row["dE00_16bit"] = patch.error16;
        row["flag"] = patch.flag.empty() ? py::object(py::none()) : py::object(FsText(patch.flag));
        rows.append(row);
    }
    d["patches"] = rows;
    d["chart"] = outcome.target.fromChart ? py::object(ChartDict(outcome.target)) : py::object(py::none());
    return d;
}

} // namespace

// Argument names pair with the parameters of Fit and Verify by position, so a parameter moved
// there must move here as well; two neighbouring text arguments swapped would still compile. Only
// progress has a default, so every other argument must be passed, with None for an optional one
// left out.
void BindFitting(py::module_ &module) {
    module.def("_fit", &Fit, py::arg("measurements"), py::arg("output"), py::arg("chart"),
               py::arg("reference"), py::arg("corners"), py::arg("mirrored"), py::arg("rgb_scale"),
               py::arg("space"), py::arg("depth"), py::arg("terms"), py::arg("folds"), py::arg("positive"),
               py::arg("threads"), py::arg("report"), py::arg("plot"), py::arg("diagnostic"),
               py::arg("save_measurements"), py::arg("patches"), py::arg("replace"), py::arg("force"),
               py::arg("progress") = py::none(), py::arg("from_icc"), "The fit workflow; tintara.fit words its outcome.");
    module.def("_verify", &Verify, py::arg("profile"), py::arg("measurements"), py::arg("chart"),
               py::arg("reference"), py::arg("corners"), py::arg("mirrored"), py::arg("rgb_scale"),
               py::arg("space"), py::arg("patches"), py::arg("max_mean"), py::arg("depth"),
               py::arg("accept_errors"), "The verify workflow; tintara.verify words its outcome.");
}

} // namespace tintara::python
