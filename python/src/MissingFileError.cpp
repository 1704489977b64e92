/*
 * Builds exception classes that derive from both a given base and FileNotFoundError, and supplies
 * the test and the attributes that go with them. IsMissingFile decides whether a path is absent,
 * and SetMissingFile fills in an error instance that already exists.
 */
#include "MissingFileError.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <pybind11/eval.h>

#include "ImageOptions.h"

namespace py = pybind11;

namespace tintara::python {

py::handle DefineMissingFileError(py::module_ &module, py::handle base, const char *name, const char *doc) {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["Base"] = base;
    scope["name"] = name;
    scope["doc"] = doc;
    py::exec(R"(
made = type(name, (Base, FileNotFoundError),
            {"__doc__": doc, "__module__": "tintara._tintara", "__str__": BaseException.__str__})
)",
             scope, scope);
    module.attr(name) = scope["made"];
    // The released reference is never dropped, so the handle stays valid even if the module's
    // attribute is deleted.
    return py::object(scope["made"]).release();
}

bool IsMissingFile(const std::string &path) {
    struct stat status;
    // Other failures, such as a directory that may not be searched, give false.
    return stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

void SetMissingFile(py::object &error, const std::string &path) {
    error.attr("errno") = ENOENT;
    error.attr("strerror") = std::strerror(ENOENT);
    error.attr("filename") = FsText(path);
}

} // namespace tintara::python
