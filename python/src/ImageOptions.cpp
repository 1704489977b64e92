#include "ImageOptions.h"

#include "imageio/IccFile.h"

namespace py = pybind11;

namespace tintara::python {

imageio::ImageFormat FormatFromName(const std::string &name) {
    if (name == "tiff" || name == "tif")
        return imageio::ImageFormat::Tiff;
    if (name == "png")
        return imageio::ImageFormat::Png;
    if (name == "pnm" || name == "ppm")
        return imageio::ImageFormat::Pnm;
    throw py::value_error("format must be \"tiff\", \"png\" or \"pnm\", not \"" + name + "\"");
}

imageio::Compression CompressionFromName(const std::string &name) {
    if (name == "input")
        return imageio::Compression::Input;
    if (name == "none")
        return imageio::Compression::None;
    if (name == "lzw")
        return imageio::Compression::Lzw;
    if (name == "deflate")
        return imageio::Compression::Deflate;
    throw py::value_error("compression must be \"input\", \"none\", \"lzw\" or \"deflate\", not \"" + name + "\"");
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
