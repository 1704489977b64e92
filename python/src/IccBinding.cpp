// tintara._export_icc: a profile's ICC export (version 2 or 4) and the
// self-check `tintara icc` makes of it before writing it: how closely the
// export follows the engine's 16-bit pass.
#include <string>
#include <vector>

#include "Bindings.h"
#include "ImageOptions.h"
#include "profile/compare/EngineColours.h"
#include "profile/icc/ExportFidelity.h"
#include "profile/icc/IccExport.h"

namespace py = pybind11;

namespace tintara::python {

namespace {

// Builds an ICC export of a profile in memory and measures how closely it follows the engine,
// handing both to Python in one dict. The steps share the settings, the export bytes and one error
// text, and run with the interpreter lock released. A failing step gives a dict with only the
// error entry, while a wrong version raises ValueError.
py::dict ExportIccOf(const py::handle &profile, unsigned version, const std::string &space, bool positive,
                     const std::string &iccName) {
    const std::string path = PathText(profile);
    if (version != 2 && version != 4)
        throw py::value_error("version must be 2 or 4");
    CheckProfile(path, false);
    icc::ExportSettings settings;
    settings.version = version;
    settings.positive = positive;
    std::string error;
    std::vector<std::uint8_t> bytes;
    icc::Fidelity fidelity;
    bool made;
    {
        py::gil_scoped_release unlocked;
        // The order matters, and && stops at the first failure: ResolveSpace sets the space that
        // the export and the measurement both use, and MeasureExport reads the bytes ExportIcc has
        // just filled. error then holds the message of the step that failed.
        made = compare::ResolveSpace(space, path, settings.space, error) &&
               icc::ExportIcc(path, settings, bytes, error) &&
               icc::MeasureExport(bytes, iccName, path, settings.space, fidelity, error);
    }
    py::dict d;
    d["error"] = made ? py::object(py::none()) : py::object(FsText(error));
    if (!made)
        return d;
    // py::bytes copies the data, so the vector may go when this function returns.
    d["icc"] = py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    d["space"] = colour::SpaceName(settings.space);
    d["mean"] = fidelity.mean;
    d["max"] = fidelity.max;
    d["rough"] = fidelity.rough;
    d["message"] = fidelity.rough ? py::object(FsText(icc::RoughMessage(iccName, path, fidelity)))
                                  : py::object(py::none());
    return d;
}

} // namespace

void BindIcc(py::module_ &module) {
    module.def(
        "_export_icc", &ExportIccOf, py::arg("profile"), py::arg("version") = 4, py::arg("space") = "",
        py::arg("positive") = false, py::arg("icc_name") = "the ICC profile",
        "The profile's ICC export and how closely it follows the engine (mean and max dE00 against the "
        "16-bit pass; rough beyond 0.1 mean or 1 max, with the message `tintara icc` prints).");
}

} // namespace tintara::python
