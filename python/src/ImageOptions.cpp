#include "ImageOptions.h"

#include "imageio/IccFile.h"

namespace py = pybind11;

namespace tintara::python {

io::ImageFormat FormatFromName(const std::string &name) {
    if (name == "tiff" || name == "tif")
        return io::ImageFormat::Tiff;
    if (name == "png")
        return io::ImageFormat::Png;
    if (name == "pnm" || name == "ppm")
        return io::ImageFormat::Pnm;
    throw py::value_error("format must be \"tiff\", \"png\" or \"pnm\", not \"" + name + "\"");
}

io::Compression CompressionFromName(const std::string &name) {
    if (name == "input")
        return io::Compression::Input;
    if (name == "none")
        return io::Compression::None;
    if (name == "lzw")
        return io::Compression::Lzw;
    if (name == "deflate")
        return io::Compression::Deflate;
    throw py::value_error("compression must be \"input\", \"none\", \"lzw\" or \"deflate\", not \"" + name + "\"");
}

std::string PathText(const py::handle &path) {
    py::module_ os = py::module_::import("os");
    return os.attr("fsdecode")(os.attr("fspath")(path)).cast<std::string>();
}

std::vector<std::uint8_t> IccBytes(const py::handle &icc) {
    if (py::isinstance<py::bytes>(icc) || py::isinstance<py::bytearray>(icc) ||
        py::isinstance<py::memoryview>(icc)) {
        std::string bytes = py::bytes(py::module_::import("builtins").attr("bytes")(icc)).cast<std::string>();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!io::ReadIccProfile(PathText(icc), bytes, error))
        RaiseImageError(error);
    return bytes;
}

} // namespace tintara::python
