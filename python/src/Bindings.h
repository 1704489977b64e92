// The parts of the extension module, each adding its names to the module.
#ifndef TINTARA_PYTHON_BINDINGS_H
#define TINTARA_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace tintara::python {

// The exception raised when a profile is refused; set by BindEngine.
extern pybind11::handle g_profileError;

void BindEngine(pybind11::module_ &module);
void BindImages(pybind11::module_ &module);
void BindFiles(pybind11::module_ &module);

// What ExamineProfile makes of path, as a dict.
pybind11::dict ProfileInfoDict(const std::string &path);

// Raises ProfileError for a refused profile: the message names the file and
// gives the engine's refusal line; reason and engine_line are attributes.
[[noreturn]] void RaiseProfileError(const std::string &path, const std::string &engineLine);

// The message `tintara correct` prints as the version, written into outputs.
const char *SoftwareText();

} // namespace tintara::python

#endif
