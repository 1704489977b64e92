#include "ImageOptions.h"

#include "imageio/FormatNames.h"
#include "imageio/IccFile.h"

namespace py = pybind11;

namespace tintara::python {

namespace {

// "a", "b" or "c"
std::string Alternatives(const std::vector<std::string> &words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + ("\"" + words[i] + "\"");
    return text;
}

} // namespace

imageio::ImageFormat FormatFromName(const std::string &name) {
    imageio::ImageFormat format;
    if (imageio::FormatFromWord(name, format))
        return format;
    std::vector<std::string> names;
    for (const imageio::FormatNaming &naming : imageio::FormatNamings())
        names.push_back(naming.name);
    throw py::value_error("format must be " + Alternatives(names) + ", not \"" + name + "\"");
}

imageio::Compression CompressionFromName(const std::string &name) {
    imageio::Compression compression;
    if (name == kInputCompression)
        return imageio::Compression::Input;
    if (imageio::CompressionFromWord(name, compression))
        return compression;
    throw py::value_error("compression must be " + Alternatives(CompressionNames()) + ", not \"" + name + "\"");
}

std::vector<std::string> CompressionNames() {
    std::vector<std::string> names = {kInputCompression};
    for (const imageio::CompressionNaming &naming : imageio::CompressionNamings())
        names.push_back(naming.name);
    return names;
}

std::string PathText(const py::handle &path) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    std::string text = encoded;
    if (text.find('\0') != std::string::npos)
        throw py::value_error("a path cannot hold a null character");
    return text;
}

py::str FsText(const std::string &text) {
    PyObject *decoded = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

std::vector<std::uint8_t> IccBytes(const py::handle &icc) {
    if (py::isinstance<py::bytes>(icc) || py::isinstance<py::bytearray>(icc) ||
        py::isinstance<py::memoryview>(icc)) {
        std::string bytes = py::bytes(py::module_::import("builtins").attr("bytes")(icc)).cast<std::string>();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!imageio::ReadIccProfile(PathText(icc), bytes, error))
        RaiseImageError(error);
    return bytes;
}

} // namespace tintara::python
