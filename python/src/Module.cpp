// tintara._tintara: the compiled part of the tintara package.
#include <pybind11/pybind11.h>

#include "Bindings.h"
#include "filecorrect/CorrectorFactory.h"
#include "imageio/AtomicOutput.h"

#ifndef TINTARA_VERSION
// Stands in when the build defines no version, so that __version__ exists in either case.
#define TINTARA_VERSION "unknown"
#endif

// Runs when Python imports the module. An exception thrown by a binding step makes the import
// fail, so no caller sees a half-filled module.
PYBIND11_MODULE(_tintara, module) {
    module.doc() = "The compiled engine, image files and file correction behind the tintara package.";
    tintara::python::BindEngine(module);
    tintara::python::BindImages(module);
    tintara::python::BindFiles(module);
    tintara::python::BindFitting(module);
    tintara::python::BindChart(module);
    tintara::python::BindIcc(module);
    module.attr("__version__") = TINTARA_VERSION;
    module.attr("software") = tintara::filecorrect::SoftwareText();
    module.attr("TEMPORARY_MARK") = tintara::imageio::kTemporaryMark;
}
