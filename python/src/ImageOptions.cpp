/*
 * Translates what Python callers pass into the library's own types, and a library remedy back into
 * words that make sense in Python. Names go through the registry's lookups, and a failed lookup
 * raises a ValueError listing the accepted words. Paths enter through PathText and leave through
 * FsText, both in the file system's encoding; IccBytes uses PathText when it is given a file
 * instead of bytes. The functions that handle Python objects must run with the GIL held.
 */
#include "ImageOptions.h"

#include "imageio/FormatRegistry.h"
#include "imageio/EmbeddedIcc.h"

namespace py = pybind11;

namespace tintara::python {

imageio::ImageFormat FormatFromName(const std::string &name) {
    if (const imageio::FormatRow *row = imageio::FindFormat(name))
        return row->format;
    throw py::value_error("format must be " + imageio::Alternatives(imageio::FormatNames(), "\"") + ", not \"" +
                          name + "\"");
}

imageio::Compression CompressionFromName(const std::string &name) {
    imageio::Compression compression;
    // Tested before the library's words, so "input" means Input whatever CompressionFromWord would
    // make of it.
    if (name == kInputCompression)
        return imageio::Compression::Input;
    if (imageio::CompressionFromWord(name, compression))
        return compression;
    throw py::value_error("compression must be " + imageio::Alternatives(CompressionNames(), "\"") + ", not \"" +
                          name + "\"");
}

std::vector<std::string> CompressionNames() {
    std::vector<std::string> names = {kInputCompression};
    for (const std::string &name : imageio::CompressionNames())
        names.push_back(name);
    return names;
}

std::string Hint(imageio::Remedy remedy) {
    switch (remedy) {
    case imageio::Remedy::ReplaceInput:
        return "; give in_place=True to replace it";
    case imageio::Remedy::CorrectAgain:
        return "; give again=True to correct it once more";
    case imageio::Remedy::StreamableFormat:
        // A format must satisfy both conditions to be suggested: one that can write to a stream
        // but is lossy stays out of the hint.
        return "; give format=" + imageio::Alternatives(imageio::FormatNames([](const imageio::FormatRow &row) {
                                                             return row.writesStreams && row.lossless;
                                                         }),
                                                         "\"");
    case imageio::Remedy::NoCompression:
        return "; give no compression= (or \"" + std::string(kInputCompression) + "\")";
    case imageio::Remedy::ProfileAsInput:
        return "; the profile is the corrector's (FileCorrector(profile)), the scans are what it corrects";
    case imageio::Remedy::FreeSpace:  // the message says it all
    case imageio::Remedy::LevelCodec: // no keyword sets a level, a quality or a predictor
    case imageio::Remedy::NoLevel:
    case imageio::Remedy::NoQuality:
    case imageio::Remedy::NoPredictor:
    case imageio::Remedy::None:
        break;
    }
    return "";
}

std::string PathText(const py::handle &path) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    // The copy takes the length of the bytes object, so an embedded null survives to be found
    // below.
    std::string text = encoded;
    if (text.find('\0') != std::string::npos)
        throw py::value_error("a path cannot hold a null character");
    return text;
}

py::str FsText(const std::string &text) {
    PyObject *decoded = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!decoded)
        throw py::error_already_set();
    // The decoder returned a new reference; stealing it passes ownership to the py::str, where
    // borrowing would leak it.
    return py::reinterpret_steal<py::str>(decoded);
}

std::vector<std::uint8_t> IccBytes(const py::handle &icc) {
    // These types must be caught before PathText, since os.fsencode also accepts bytes and would
    // take a profile's content for a file name.
    if (py::isinstance<py::bytes>(icc) || py::isinstance<py::bytearray>(icc) ||
        py::isinstance<py::memoryview>(icc)) {
        std::string bytes = py::bytes(py::module_::import("builtins").attr("bytes")(icc)).cast<std::string>();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!imageio::ReadEmbeddedIcc(PathText(icc), bytes, error))
        RaiseImageError(error);
    return bytes;
}

} // namespace tintara::python
