// The parts of the extension module, each adding its names to the module.
#ifndef TINTARA_PYTHON_BINDINGS_H
#define TINTARA_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

#include "EngineFace.h"

namespace tintara::python {

// The exception raised when a profile is refused; set by BindEngine.
extern pybind11::handle g_profileError;
// Its subclass for a profile that is not there, also a FileNotFoundError.
extern pybind11::handle g_profileNotFoundError;

void BindEngine(pybind11::module_ &module);
void BindImages(pybind11::module_ &module);
void BindFiles(pybind11::module_ &module);
void BindFitting(pybind11::module_ &module);
void BindChart(pybind11::module_ &module);
void BindIcc(pybind11::module_ &module);

// What ExamineProfile makes of path, as a dict.
pybind11::dict ProfileInfoDict(const std::string &path);

// What the repr() of an engine or corrector says of its profile:
// "'film.ini', model='...', terms=10".
std::string ProfileRepr(const std::string &path, std::int32_t terms);

// Raises ProfileError for a profile the engine refused: the message names
// the file, says why and gives the line the traced activation writes for
// the same refusal; reason and engine_line are attributes.
[[noreturn]] void RaiseProfileError(const std::string &path, const Activation &refusal);

// The tools' profile check, before a profile is activated: raises
// ProfileError for a file that is no profile, or (unless acceptErrors) for
// a profile with errors, naming the first and the accept_errors keyword;
// its warnings, and an accepted error, become UserWarnings.
void CheckProfile(const std::string &path, bool acceptErrors);
// The same of bytes already read (nothing is written anywhere to check them).
void CheckProfile(const ProfileBytes &profile, bool acceptErrors);


} // namespace tintara::python

#endif
