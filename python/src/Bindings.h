// The parts of the extension module, each adding its names to the module.
#ifndef TINTARA_PYTHON_BINDINGS_H
#define TINTARA_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

#include "EngineFace.h"

namespace tintara::python {

// The exception raised when a profile is refused; set by BindEngine.
extern pybind11::handle g_profileError;

void BindEngine(pybind11::module_ &module);
void BindImages(pybind11::module_ &module);
void BindFiles(pybind11::module_ &module);
void BindFitting(pybind11::module_ &module);
void BindChart(pybind11::module_ &module);
void BindIcc(pybind11::module_ &module);

// What ExamineProfile makes of path, as a dict.
pybind11::dict ProfileInfoDict(const std::string &path);

// Raises ProfileError for a profile the engine refused: the message names
// the file, says why and gives the line the traced activation writes for
// the same refusal; reason and engine_line are attributes.
[[noreturn]] void RaiseProfileError(const std::string &path, const Activation &refusal);

// The tools' profile check, before a profile is activated: raises
// ProfileError for a file that is no profile, or (unless acceptErrors) for
// a profile with errors, naming the first and the accept_errors keyword;
// its warnings, and an accepted error, become UserWarnings. shownAs, when
// given, is the name messages give the profile at path.
void CheckProfile(const std::string &path, bool acceptErrors, const std::string &shownAs = "");


} // namespace tintara::python

#endif
