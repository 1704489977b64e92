// Errors that are also FileNotFoundError: a profile or an image that is not
// there is what Python calls a missing file, so `except FileNotFoundError`
// catches it, with errno, strerror and filename set, and its text stays the
// message rather than OSError's "[Errno 2] ...".
#ifndef TINTARA_PYTHON_MISSINGFILEERROR_H
#define TINTARA_PYTHON_MISSINGFILEERROR_H

#include <string>

#include <pybind11/pybind11.h>

namespace tintara::python {

// Defines class name(base, FileNotFoundError) with doc in module and keeps
// it for the life of the process, as the module keeps base.
pybind11::handle DefineMissingFileError(pybind11::module_ &module, pybind11::handle base, const char *name,
                                        const char *doc);

// True when path is not there (stat fails with ENOENT).
bool IsMissingFile(const std::string &path);

// Sets error's errno, strerror and filename as for a missing path.
void SetMissingFile(pybind11::object &error, const std::string &path);

} // namespace tintara::python

#endif
