// tintara.read_image / write_image / image_info: the project's own image
// files, so that metadata and extra channels survive as they do in
// `tintara correct`.
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>


#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "ImageOptions.h"
#include "MissingFileError.h"
#include "filecorrect/CorrectorFactory.h"
#include "imageio/AtomicOutput.h"
#include "imageio/FormatRegistry.h"
#include "imageio/ImageIO.h"

namespace py = pybind11;

namespace tintara::python {

// Reads and writes image files for Python and turns their failures into Python exceptions. Reading
// moves the decoded samples into a NumPy array and keeps the file's description beside it; writing
// checks the array, takes over such a description if one is given, and commits the output only at
// the end. File work runs with the interpreter lock released, and errors are raised once it is
// held again. BindImages has to run first, since it sets the global handles through which the
// raising functions reach the exception classes.
py::handle g_imageError;

namespace {

py::handle g_imageNotFoundError;

const char *ExtraName(imageio::ExtraKind kind) {
    switch (kind) {
    case imageio::ExtraKind::AssociatedAlpha:
        return "associated-alpha";
    case imageio::ExtraKind::UnassociatedAlpha:
        return "unassociated-alpha";
    case imageio::ExtraKind::Unspecified:
        break;
    }
    return "unspecified";
}

const char *UnitName(imageio::ResolutionUnit unit) {
    switch (unit) {
    case imageio::ResolutionUnit::Inch:
        return "inch";
    case imageio::ResolutionUnit::Centimetre:
        return "centimetre";
    case imageio::ResolutionUnit::None:
        break;
    }
    return "none";
}

// An image as read: the pixels and the file's description, kept whole so
// that write_image(like=...) can carry it over.
struct PyImage {
    imageio::ImageInfo info;
    py::array pixels;
};

// Serves both image_info and the info property of Image. Each call builds a new dict, so editing
// one in Python changes neither the Image nor what like= carries over.
py::dict InfoDict(const imageio::ImageInfo &info) {
    py::dict d;
    d["format"] = imageio::FormatName(info.format);
    d["width"] = info.width;
    d["height"] = info.height;
    d["bits"] = info.bitsPerSample;
    d["channels"] = info.channels;
    py::list extras;
    for (imageio::ExtraKind kind : info.extras)
        extras.append(ExtraName(kind));
    d["extras"] = extras;
    d["tiff_compression"] = info.tiffCompression;
    d["had_icc_profile"] = info.hadIccProfile;
    const imageio::Metadata &meta = info.metadata;
    if (meta.hasResolution)
        d["resolution"] = py::make_tuple(meta.xResolution, meta.yResolution, UnitName(meta.resolutionUnit));
    else
        d["resolution"] = py::none();
    d["orientation"] = meta.orientation;
    py::dict texts;
    for (const imageio::TextEntry &entry : meta.texts)
        texts[FsText(entry.key)] = FsText(entry.text);
    d["texts"] = texts;
    return d;
}

// The pixels of image, moved into a NumPy array (height, width, channels).
py::array PixelArray(imageio::Image &image) {
    // The samples change owner without being copied: the vector moves to the heap, and the capsule
    // deletes it once the last array using it is gone. The caller must not use image.pixels after
    // this, but image.info stays valid.
    auto *owner = new std::vector<std::uint8_t>(std::move(image.pixels));
    py::capsule release(owner, [](void *p) { delete static_cast<std::vector<std::uint8_t> *>(p); });
    const imageio::ImageInfo &info = image.info;
    const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(info.height),
                                            static_cast<py::ssize_t>(info.width),
                                            static_cast<py::ssize_t>(info.channels)};
    const py::ssize_t item = static_cast<py::ssize_t>(info.BytesPerSample());
    // Bytes to the next row, pixel and sample. With four channels of 2-byte samples, the pixel
    // step is 8 and the sample step 2.
    const std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(info.RowBytes()),
                                              static_cast<py::ssize_t>(info.channels) * item, item};
    // Passing release as the base makes the array a view of the vector. Without a base, pybind11
    // would copy the samples.
    if (info.bitsPerSample == 16)
        return py::array(py::dtype::of<std::uint16_t>(), shape, strides, owner->data(), release);
    return py::array(py::dtype::of<std::uint8_t>(), shape, strides, owner->data(), release);
}

// The name is turned into text before the lock is released, because that reads a Python object.
// Raising the error and making the array wait until the lock is back.
PyImage ReadImage(const py::handle &name) {
    const std::string path = PathText(name);
    imageio::Image image;
    std::string error;
    bool ok;
    {
        py::gil_scoped_release unlocked;
        ok = imageio::ReadImage(path, image, error);
    }
    if (!ok)
        RaiseInputError(path, error);
    PyImage result;
    result.info = image.info;
    result.pixels = PixelArray(image);
    return result;
}

py::dict ImageInfoOf(const py::handle &name) {
    const std::string path = PathText(name);
    std::string error;
    std::unique_ptr<imageio::ImageReader> reader;
    {
        py::gil_scoped_release unlocked;
        reader = imageio::OpenImageReader(path, error);
    }
    if (!reader)
        RaiseInputError(path, error);
    return InfoDict(reader->Info());
}

// The argument checks come before the output is created, so a call they refuse leaves an existing
// file as it was. In the checks made here, TypeError means the wrong kind of object or sample,
// ValueError a wrong shape or format; a failure while writing becomes ImageError.
void WriteImage(const py::handle &name, const py::handle &object, const py::object &like,
                const std::optional<std::string> &format, const std::string &compression, const py::object &icc) {
    if (!py::isinstance<py::array>(object))
        throw py::type_error("write_image() takes a NumPy array of uint8 or uint16");
    const std::string path = PathText(name);
    py::array array = py::reinterpret_borrow<py::array>(object);
    const py::dtype dtype = array.dtype();
    const std::size_t itemSize = static_cast<std::size_t>(dtype.itemsize());
    // Only uint8 and uint16 pass: int16, float16 and bool fail on the kind, uint32 on the size.
    // Byte-swapped samples are refused because the rows are handed on as raw bytes.
    if (dtype.kind() != 'u' || (itemSize != 1 && itemSize != 2) || !dtype.attr("isnative").cast<bool>())
        throw py::type_error("write_image() takes uint8 or uint16 samples in the host's byte order, not " +
                             std::string(py::str(py::object(dtype))));
    // ndim is tested first because shape(2) does not exist on an array with fewer dimensions. The
    // minimum of three channels also keeps the unsigned channels - 3 below from wrapping round.
    if (array.ndim() != 3 || array.shape(2) < 3)
        throw py::value_error("write_image() takes an array shaped (height, width, channels), 3 channels or more");
    if (array.shape(0) == 0 || array.shape(1) == 0 || array.shape(0) > imageio::kMaxDimension ||
        array.shape(1) > imageio::kMaxDimension)
        throw py::value_error("write_image(): width and height must be 1 to " + std::to_string(imageio::kMaxDimension));

    imageio::ImageInfo info;
    if (!like.is_none()) {
        if (!py::isinstance<PyImage>(like))
            throw py::type_error("write_image(): like= takes an Image from read_image");
        // This is a copy, so the assignments below do not alter the caller's Image. They replace
        // size, depth and channel count, as the array may differ from the file that like came
        // from.
        info = like.cast<const PyImage &>().info;
    }
    info.width = static_cast<std::uint32_t>(array.shape(1));
    info.height = static_cast<std::uint32_t>(array.shape(0));
    info.bitsPerSample = static_cast<std::uint32_t>(8 * itemSize);
    info.channels = static_cast<std::uint32_t>(array.shape(2));
    // Extra channels keep their meaning from like when they match in number.
    // Otherwise a fourth channel is alpha (as in PNG), any further ones have
    // no stated meaning.
    if (info.extras.size() != info.channels - 3) {
        info.extras.assign(info.channels - 3, imageio::ExtraKind::Unspecified);
        if (info.channels == 4)
            info.extras[0] = imageio::ExtraKind::UnassociatedAlpha;
    }

    imageio::WriteOptions options;
    // An explicit format wins over the extension, and the extension over the format of like. With
    // none of the three there is nothing to choose by, hence the error.
    if (format)
        options.format = FormatFromName(*format);
    else if (!imageio::FormatFromExtension(path, options.format)) {
        if (like.is_none())
            throw py::value_error(path + ": give format= (the name has no image extension)");
        options.format = info.format;
    }
    options.compression = CompressionFromName(compression);
    if (!icc.is_none())
        options.iccProfile = IccBytes(icc);
    options.software = filecorrect::SoftwareText();

    std::string why;
    // Judges the final description and format, so it must follow everything that can change them
    // and precede the creation of the file.
    if (!imageio::CanWrite(options.format, info, why))
        throw py::value_error(path + ": " + why);

    // WriteRows gets one pointer for all rows, so the samples must lie in C order without gaps.
    // ascontiguousarray copies a sliced or transposed array where needed and otherwise avoids the
    // copy. packed must outlive the block below, since rows points into it.
    py::array packed = py::module_::import("numpy").attr("ascontiguousarray")(array);
    const std::uint8_t *rows = static_cast<const std::uint8_t *>(packed.data());
    std::string error;
    bool ok = false;
    {
        py::gil_scoped_release unlocked;
        imageio::AtomicOutput file;
        if (file.Create(path, error)) {
            std::unique_ptr<imageio::ImageWriter> writer =
                imageio::CreateImageWriter(file.File(), path, info, options, error);
            // The order is fixed: all rows, Finish, then the writer is destroyed before Commit so
            // that it no longer uses the file. If a step fails, Commit is not reached and ok stays
            // false.
            if (writer && writer->WriteRows(rows, info.height, error) && writer->Finish(error)) {
                writer.reset();
                ok = file.Commit(error);
            }
        }
    }
    if (!ok)
        RaiseImageError(error);
}

// Every format's name and the file-name extensions read as it.
py::dict Formats() {
    py::dict formats;
    for (const imageio::FormatRow *row : imageio::OutputChoices()) {
        py::list extensions;
        for (const char *extension : row->extensions)
            extensions.append(std::string(".") + extension);
        formats[row->name] = py::tuple(extensions);
    }
    return formats;
}

// What each format can hold and carries, for choosing what to write.
py::dict FormatCapabilities() {
    py::dict formats;
    for (const imageio::FormatRow *row : imageio::OutputChoices()) {
        py::dict d;
        d["title"] = row->title;
        d["depths"] = py::tuple(py::cast(row->depths));
        // Two flags cover the cases: None gives neither, Any gives both, and another value gives
        // alpha without further channels.
        d["alpha"] = row->extras != imageio::ExtraChannels::None;
        d["extra_channels"] = row->extras == imageio::ExtraChannels::Any;
        d["reads_streams"] = row->readsStreams;
        d["writes_streams"] = row->writesStreams;
        d["lossless"] = row->lossless;
        d["output_extension"] = row->outputExtension;
        py::list metadata;
        const imageio::CarriedMetadata &carries = row->metadata;
        // The first entry spells out std::pair so that the element type can be deduced, and the
        // bare braces after it convert to that type. A new kind of metadata needs one more pair
        // here.
        for (auto [carried, what] : {std::pair{carries.icc, "icc"}, {carries.resolution, "resolution"},
                                     {carries.texts, "texts"}, {carries.orientation, "orientation"},
                                     {carries.exif, "exif"}, {carries.xmp, "xmp"}, {carries.iptc, "iptc"}})
            if (carried)
                metadata.append(what);
        d["metadata"] = py::tuple(metadata);
        py::list compressions;
        for (const imageio::CompressionChoice &choice : row->compressions)
            compressions.append(choice.name);
        d["compressions"] = py::tuple(compressions);
        formats[row->name] = d;
    }
    return formats;
}

} // namespace

// Needs the interpreter lock, so callers raise only after their unlocked block has ended. Python
// builds the exception from the class and the text, and error_already_set carries it through the
// C++ frames to pybind11.
[[noreturn]] void RaiseImageError(const std::string &message) {
    PyErr_SetObject(g_imageError.ptr(), FsText(message).ptr());
    throw py::error_already_set();
}

// A name of "-" goes straight to ImageError without being looked up as a file, as does a failure
// on a file that exists. For a missing file the exception object is created first, so that
// SetMissingFile can fill it in before it is raised.
[[noreturn]] void RaiseInputError(const std::string &input, const std::string &message) {
    // An input that is not there is also what Python calls a missing file.
    if (input == "-" || !IsMissingFile(input))
        RaiseImageError(message);
    py::object error = g_imageNotFoundError(FsText(message));
    SetMissingFile(error, input);
    PyErr_SetObject(g_imageNotFoundError.ptr(), error.ptr());
    throw py::error_already_set();
}

// Creates the instance itself, where RaiseImageError passes only the text, because an attribute
// has to be set on it. Python code can then recognise a full disk by errno.
[[noreturn]] void RaiseNoRoomError(const std::string &message) {
    py::object error = g_imageError(FsText(message));
    // errno only: with strerror or filename set, str() would no longer be
    // the message.
    error.attr("errno") = ENOSPC;
    PyErr_SetObject(g_imageError.ptr(), error.ptr());
    throw py::error_already_set();
}

void BindImages(py::module_ &module) {
    // A py::handle owns no reference, so this static object is what keeps the class alive for
    // g_imageError. Deriving from OSError lets an except OSError clause catch it. The
    // std::runtime_error parameter registers no translation: such a C++ exception does not turn
    // into ImageError by itself.
    static py::exception<std::runtime_error> imageError(module, "ImageError", PyExc_OSError);
    imageError.doc() = "An image file that cannot be read, written or corrected; the message names the file.";
    g_imageError = imageError;
    g_imageNotFoundError = DefineMissingFileError(
        module, imageError, "ImageNotFoundError",
        "An image file that is not there: an ImageError and a FileNotFoundError\n"
        "(errno, strerror and filename set as for any missing file).");

    // No constructor is bound, so Python code gets an Image only from read_image. The pixels
    // attribute cannot be reassigned, but the samples in the array can be edited in place.
    py::class_<PyImage>(module, "Image", R"doc(
An image file as read by read_image: pixels, a NumPy array (height, width,
channels) of uint8 or uint16 with the colour samples first in R,G,B order and
any extra channels after them, and info, the file's description (format,
size, extra channels, resolution, orientation, texts). Pass it as like= to
write_image to keep that description in a new file.
)doc")
        .def_readonly("pixels", &PyImage::pixels, "The samples, (height, width, channels).")
        .def_property_readonly("info", [](const PyImage &image) { return InfoDict(image.info); },
                               "The file's description as a dict.")
        .def("__repr__", [](const PyImage &image) {
            return "<tintara.Image " + std::string(imageio::FormatName(image.info.format)) + " " +
                   std::to_string(image.info.width) + "x" + std::to_string(image.info.height) + ", " +
                   std::to_string(image.info.channels) + " channels of " +
                   std::to_string(image.info.bitsPerSample) + " bits>";
        });

    module.def("read_image", &ReadImage, py::arg("path"), R"doc(
Reads a TIFF, PNG, JPEG or binary PNM file whole and returns an Image. Raises
ImageError, naming the file, for a file that does not open, is damaged or
holds a kind of image that is not handled (grey, palette, CMYK, ...).
)doc");
    module.def("image_info", &ImageInfoOf, py::arg("path"), R"doc(
The description of an image file (format, width, height, bits, channels,
extras, resolution, orientation, texts) as a dict, read from its header
without decoding the pixels. Raises ImageError as read_image does.
)doc");
    module.def("write_image", &WriteImage, py::arg("path"), py::arg("array"), py::arg("like") = py::none(),
               py::arg("format") = py::none(), py::arg("compression") = "input", py::arg("icc") = py::none(),
               R"doc(
Writes array, (height, width, channels) of uint8 or uint16, to path. The file
appears only when complete (written beside it under a temporary name, then
renamed). like, an Image from read_image, gives the metadata, the meaning of
extra channels, the format (when the name has no image extension) and the
TIFF compression kept by compression="input"; format is one of formats()
("tiff", "png", "pnm", "jpeg"; the extensions name them too); compression
one of compressions() ("input", "none", "lzw", "deflate", "zstd"); icc, the
bytes of an ICC profile or the path of one, is embedded.
)doc");
    module.def("formats", &Formats, R"doc(
The image formats read and written, as a dict: each format's name (what
format= takes) to the file-name extensions read as it, lower case with the
dot, from the image library's format registry: the same list as the
program's.
)doc");
    module.def("format_capabilities", &FormatCapabilities, R"doc(
What each format of formats() can hold and carries, as a dict of dicts:
title, depths (bits per sample), alpha, extra_channels (any beyond alpha),
reads_streams and writes_streams (from and to "-"), lossless,
output_extension, metadata (of "icc", "resolution", "texts", "orientation")
and compressions (what compression= chooses among; empty: one codec).
)doc");
    module.def("compressions", &CompressionNames, R"doc(
The names compression= takes: "input" (keep the input's TIFF compression)
and the TIFF compressions the program's --compression takes.
)doc");
}

} // namespace tintara::python
