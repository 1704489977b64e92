// tintara.Engine: one engine activated on one profile, correcting NumPy
// arrays in place through the engine's own 8-bit and 16-bit passes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>


#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "MissingFileError.h"
#include "EngineFace.h"
#include "ImageOptions.h"
#include "profile/lint/ProfileCheck.h"
#include "profile/info/ProfileInfo.h"

namespace py = pybind11;

namespace tintara::python {

// Turns a profile into a Python object that corrects NumPy arrays in place, and holds the profile
// checks and errors that the file corrector's binding uses too. Building an engine lints the
// profile first, then activates the engine on the file's bytes; either step raises on a refusal,
// so an object that exists has an accepted profile. Correct checks type, shape and memory layout
// under the interpreter lock and releases it only for the pixel pass. The two exception handles
// are shared state set by BindEngine, which must have run before a profile error can be raised.
py::handle g_profileError;
py::handle g_profileNotFoundError;

namespace {

// Indexed by channel number, the order of the matrix, coefficients and curves below. The words are
// the keys Python callers see in the info dicts.
const char *const kChannelNames[3] = {"red", "green", "blue"};

// Hides the library's class of the same name within this namespace, which is why that one is
// written tintara::Engine in full.
class Engine {
public:
    // Throws when the check or the activation fails, so the other methods may use m_engine without
    // testing it for null.
    Engine(std::string profile, bool positive, bool acceptErrors)
        : m_profile(std::move(profile)), m_positive(positive) {
        CheckProfile(m_profile, acceptErrors);
        Activation activation;
        {
            // Reading the file and building the tables touch no Python object. The block ends
            // before the refusal is raised, because making the exception needs the lock again.
            py::gil_scoped_release unlocked;
            m_engine = std::make_unique<tintara::Engine>();
            activation = m_engine->Activate(ReadProfileBytes(m_profile));
        }
        if (!activation.Accepted())
            RaiseProfileError(m_profile, activation);
    }

    const std::string &Profile() const { return m_profile; }
    bool Positive() const { return m_positive; }
    std::int32_t Terms() const { return m_engine->TermCount(); }

    // Examines the file at the stored path afresh on each call; only the positive flag comes from
    // this object.
    py::dict Info() const {
        py::dict info = ProfileInfoDict(m_profile);
        info["positive"] = m_positive;
        return info;
    }

    void Correct(const py::handle &object, bool bgr);

private:
    std::string m_profile;
    // Only reported back, by the property, repr and info; Correct does not look at it.
    bool m_positive;
    // Its passes write nothing of it: any number of threads may use it.
    std::unique_ptr<tintara::Engine> m_engine;
};

// Every check comes before the first write, so an array that raises here is left unchanged. The
// checks go from type to sample format to shape to strides, as the later ones rely on the earlier.
void Engine::Correct(const py::handle &object, bool bgr) {
    // Other sequences are refused rather than converted: a conversion would make a new array, and
    // the caller's own data would stay uncorrected.
    if (!py::isinstance<py::array>(object))
        throw py::type_error("correct() takes a NumPy array of uint8 or uint16, not " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    py::array array = py::reinterpret_borrow<py::array>(object);
    const py::dtype dtype = array.dtype();
    const char kind = dtype.kind();
    const std::size_t itemSize = static_cast<std::size_t>(dtype.itemsize());
    // Kind 'u' covers unsigned integers of every width, so the size has to be tested as well; bool
    // is one byte too but has kind 'b' and is refused.
    if (kind != 'u' || (itemSize != 1 && itemSize != 2))
        throw py::type_error("correct() takes uint8 or uint16 samples, not " + std::string(py::str(py::object(dtype))));
    // Samples are passed on as plain std::uint16_t with no byte swap, so big-endian data on a
    // little-endian host must stop here. NumPy counts uint8 as native on any host.
    if (!dtype.attr("isnative").cast<bool>())
        throw py::type_error("correct() takes uint16 samples in the host's byte order, not " +
                             std::string(py::str(py::object(dtype))));
    const py::ssize_t ndim = array.ndim();
    // The number of dimensions is tested before the axis is read, since shape() throws for an axis
    // the array lacks. (480, 640, 3) and (1000, 3) pass; (480, 640, 4) raises.
    if (!((ndim == 3 && array.shape(2) == 3) || (ndim == 2 && array.shape(1) == 3)))
        throw py::value_error("correct() takes an array shaped (height, width, 3) or (pixels, 3), not " +
                              std::string(py::str(py::tuple(py::cast(std::vector<py::ssize_t>(
                                  array.shape(), array.shape() + ndim))))));
    // Comes before the return for empty arrays, so a read-only array raises even when it has no
    // pixels.
    if (!array.writeable())
        throw py::value_error("correct() works in place: the array is read-only");

    const py::ssize_t item = static_cast<py::ssize_t>(itemSize);
    const std::size_t lines = static_cast<std::size_t>(array.shape(0));
    // An array of (1000, 3) counts as 1000 lines of one pixel; if it is packed, the lines are
    // joined into one run further down.
    const std::size_t pixels = ndim == 3 ? static_cast<std::size_t>(array.shape(1)) : 1;
    if (lines == 0 || pixels == 0)
        return;
    // Within a line, samples and pixels must follow each other directly;
    // lines may be anywhere, as long as no two share memory.
    if (array.strides(ndim - 1) != item)
        throw py::value_error("correct() needs the three samples of a pixel side by side");
    // With one pixel a row there is no step from pixel to pixel, so whatever stride the array
    // reports for that axis does not matter.
    if (ndim == 3 && pixels > 1 && array.strides(1) != 3 * item)
        throw py::value_error("correct() needs the pixels of a row side by side (rows contiguous)");
    // The bytes one row really covers: 640 pixels of uint16 make 640 * 3 * 2 = 3840.
    const py::ssize_t lineBytes = static_cast<py::ssize_t>(pixels * 3 * itemSize);
    const py::ssize_t stride = array.strides(0);
    // Rows sharing memory would have some samples corrected twice. Two uint8 pixels a row need 6
    // bytes, so a stride of 3 or -3 is refused. A single row has no neighbour, and its stride is
    // not looked at.
    if (lines > 1 && (stride < 0 ? -stride : stride) < lineBytes)
        throw py::value_error("correct() cannot work in place on rows that overlap");
    std::uint8_t *data = static_cast<std::uint8_t *>(array.mutable_data());
    // Packed rows are one run of pixels; rows at a negative stride are the
    // same rows from the last one up (every pixel is corrected on its own).
    std::size_t passLines = lines, perLine = pixels, passStride = static_cast<std::size_t>(lineBytes);
    // For a packed uint8 image of 480 rows by 640 pixels the stride equals lineBytes, 1920, so the
    // pass gets one line of 307200 pixels with a stride of 921600. Rows padded to 2048 bytes stay
    // 480 separate lines.
    if (lines == 1 || stride == lineBytes) {
        passLines = 1;
        perLine = lines * pixels;
        passStride = perLine * 3 * itemSize;
    } else {
        // The array's data pointer is at its first row, which has the highest address when the
        // stride is negative. For 480 rows at -1920 it moves back 479 * 1920 = 919680 bytes to the
        // lowest row, and the pass then steps forward by 1920.
        if (stride < 0)
            data += static_cast<py::ssize_t>(lines - 1) * stride;
        passStride = static_cast<std::size_t>(stride < 0 ? -stride : stride);
    }
    // Declared after array, so it is destroyed first: the lock is held again when array gives up
    // its reference.
    py::gil_scoped_release unlocked;
    // The size was limited to 1 or 2 above, so the other branch can only be 16-bit.
    if (itemSize == 1)
        m_engine->CorrectLines8(data, passLines, perLine, passStride, bgr);
    else
        m_engine->CorrectLines16(reinterpret_cast<std::uint16_t *>(data), passLines, perLine, passStride, bgr);
}

// Python floats are doubles, so a float's rounding shows: 0.1f comes out as 0.10000000149011612. A
// count of 0 gives an empty list without reading values.
py::list FloatList(const float *values, std::size_t count) {
    py::list list;
    for (std::size_t i = 0; i < count; ++i)
        list.append(static_cast<double>(values[i]));
    return list;
}

} // namespace

// A refused profile does not raise here; the refusal is told by the dict's own entries. The
// examination runs unlocked into a plain C++ struct, and the Python objects are built from it once
// the lock is back.
py::dict ProfileInfoDict(const std::string &path) {
    info::ProfileInfo examined;
    {
        py::gil_scoped_release unlocked;
        examined = info::ExamineProfile(path);
    }
    py::dict info;
    info["profile"] = FsText(path);
    info["opens"] = examined.opens;
    info["refused"] = examined.refused;
    info["status"] = FsText(info::StatusText(examined));
    info["reason"] = FsText(examined.reason);
    info["space"] = examined.space.empty() ? py::object(py::none()) : py::object(FsText(examined.space));
    info["entries"] = examined.entries;
    info["entry_limit_reached"] = examined.entryLimitReached;
    info["terms"] = examined.terms;
    // An empty model name becomes None, so Python callers need not compare with an empty string.
    const char *model = ModelName(examined.terms);
    info["model"] = *model ? py::object(py::str(model)) : py::object(py::none());
    info["term_names"] = TermNames(examined.terms);

    // The matrix as the weight of each term in the red, green and blue sums.
    py::dict matrix;
    // A negative count is taken as 0; cast straight to std::size_t it would become a huge one.
    const std::size_t t = static_cast<std::size_t>(examined.terms > 0 ? examined.terms : 0);
    // The matrix lies channel after channel: with 10 terms red has entries 0 to 9, green 10 to 19
    // and blue 20 to 29. If there are fewer than three full rows, all three channels get an empty
    // list rather than a read past the end.
    for (std::size_t c = 0; c < 3; ++c)
        matrix[kChannelNames[c]] = examined.matrix.size() >= 3 * t && t > 0
                                       ? FloatList(examined.matrix.data() + c * t, t)
                                       : py::list();
    info["matrix"] = matrix;
    // The flat values as they are, which still show what was read when the matrix is too short to
    // split by channel.
    info["matrix_entries"] = FloatList(examined.matrix.data(), examined.matrix.size());

    py::dict coef, curves;
    for (int c = 0; c < 3; ++c) {
        coef[kChannelNames[c]] = FloatList(examined.coef[c], 6);
        const info::CurveInfo &curve = examined.curves[c];
        py::dict entry;
        entry["count"] = curve.count;
        entry["used"] = curve.used;
        py::list points;
        for (const CtrlPoint &point : curve.points)
            points.append(py::make_tuple(point.x, point.y));
        entry["points"] = points;
        entry["rebuilt"] = curve.rebuilt;
        curves[kChannelNames[c]] = entry;
    }
    info["coefficients"] = coef;
    info["curves"] = curves;
    return info;
}

namespace {

// The exception is built as an object first, so that its attributes can be set, then made Python's
// pending error, which error_already_set picks up and carries through the C++ frames. The
// interpreter lock must be held. No engine has run at this point, so engine_line is None.
[[noreturn]] void RaiseCheckRefusal(const std::string &path, const std::string &message, const std::string &reason) {
    py::object error = g_profileError(FsText(message));
    error.attr("path") = FsText(path);
    error.attr("reason") = FsText(reason);
    error.attr("engine_line") = py::none();
    PyErr_SetObject(g_profileError.ptr(), error.ptr());
    throw py::error_already_set();
}

// PyErr_WarnEx returns a negative value when the caller's warning filter turns the warning into an
// exception. That exception is already pending and has to be thrown on, or Python would see a
// result with an error set.
void Warn(const std::string &message) {
    if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 2) < 0)
        throw py::error_already_set();
}

} // namespace

namespace {

// Refusals are raised before any warning is given, so a profile that is turned down yields one
// exception and no warnings besides. Runs with the interpreter lock held.
void ApplyCheck(const lint::ProfileCheck &check, const std::string &path, bool acceptErrors) {
    // The cut below drops the path and one character after it: 9 characters for film.ini. std::min
    // keeps substr within range when the refusal is empty.
    const std::string refusal = check.Refusal(acceptErrors);
    // The reason is the message without the file's name in front.
    const std::string reason = refusal.substr(std::min(refusal.size(), path.size() + 1));
    // Tested first because acceptErrors does not help a file that is no profile, so the message
    // leaves out the advice about that keyword.
    if (check.NotAProfile())
        RaiseCheckRefusal(path, refusal, reason.substr(reason.find_first_not_of(' ')));
    if (!refusal.empty())
        RaiseCheckRefusal(path,
                          refusal + " (tintara lint " + path +
                              " lists all of them; accept_errors=True applies the profile anyway)",
                          reason.substr(reason.find_first_not_of(' ')));
    // Reached only when nothing was refused, so an error found here is one the caller accepted.
    // Refusal is asked again with false to get the text that accepting it left out.
    if (check.FirstError())
        Warn(check.Refusal(false) + " (applied anyway: accept_errors=True)");
    for (const std::string &warning : check.Warnings())
        Warn(warning);
}

} // namespace

// Python's own repr quotes and escapes the path, so odd characters in it stay readable; a profile
// without a model name shows model=None, unquoted.
std::string ProfileRepr(const std::string &path, std::int32_t terms) {
    const char *model = ModelName(terms);
    return std::string(py::repr(FsText(path))) + ", model=" + (*model ? std::string(py::repr(py::str(model))) : std::string("None")) +
           ", terms=" + std::to_string(terms);
}

// For refusals by the engine itself, after the check has passed. Needs the interpreter lock, so
// callers leave their unlocked block first.
[[noreturn]] void RaiseProfileError(const std::string &path, const Activation &refusal) {
    const std::string reason = RefusalText(refusal);
    const std::string engineLine = EngineLine(refusal);
    std::string message = path + ": profile refused: " + reason;
    if (!engineLine.empty())
        message += " (engine: \"" + engineLine + "\")";
    // A profile that is not there is also what Python calls a missing file.
    const bool missing = refusal.refusal == Refusal::kDoesNotOpen && IsMissingFile(path);
    // The more specific type is used only if the engine could not open the file and the file is
    // really missing; other failures to open stay a plain ProfileError.
    const py::handle type = missing ? g_profileNotFoundError : g_profileError;
    py::object error = type(FsText(message));
    error.attr("path") = FsText(path);
    error.attr("reason") = FsText(reason);
    error.attr("engine_line") = engineLine.empty() ? py::object(py::none()) : py::object(FsText(engineLine));
    if (missing)
        SetMissingFile(error, path);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}


// The check is held by pointer so that it can be built inside the unlocked block and outlive it;
// ApplyCheck then runs with the lock held, as it may warn or raise.
void CheckProfile(const std::string &path, bool acceptErrors) {
    std::unique_ptr<lint::ProfileCheck> check;
    {
        py::gil_scoped_release unlocked;
        check = std::make_unique<lint::ProfileCheck>(path);
    }
    ApplyCheck(*check, path, acceptErrors);
}

// Takes the name for messages from the bytes' own path, which may be just a label for text given
// in memory.
void CheckProfile(const ProfileBytes &profile, bool acceptErrors) {
    std::unique_ptr<lint::ProfileCheck> check;
    {
        py::gil_scoped_release unlocked;
        check = std::make_unique<lint::ProfileCheck>(profile);
    }
    ApplyCheck(*check, profile.path, acceptErrors);
}

void BindEngine(py::module_ &module) {
    module.def("profile_info", [](const py::handle &profile) { return ProfileInfoDict(PathText(profile)); },
               py::arg("profile"), R"doc(
What `tintara info` shows for profile, as a dict, also for a profile the
engine refuses or a file that does not open (see "status" and "reason").
)doc");

    // Static because the global handles own no reference: this object keeps the type alive for
    // them. With ValueError as its base, code that catches ValueError catches a refused profile
    // too.
    static py::exception<std::runtime_error> profileError(module, "ProfileError", PyExc_ValueError);
    profileError.doc() = "A profile the engine refuses or cannot open.\n\n"
                         "str(error) names the file and says why; the attributes path, reason (what\n"
                         "`tintara info` says) and engine_line (the line the library's traced activation\n"
                         "writes for the same refusal, such as \"OpenFile Failed!\") give the parts.";
    g_profileError = profileError;
    // Made after ProfileError, which it takes as a base, so a handler for ProfileError also
    // catches a missing profile.
    g_profileNotFoundError = DefineMissingFileError(
        module, profileError, "ProfileNotFoundError",
        "A profile that is not there: a ProfileError and a FileNotFoundError\n"
        "(errno, strerror and filename set as for any missing file).");

    py::class_<Engine>(module, "Engine", R"doc(
One correction engine activated on one profile.

Engine(profile, positive=False, *, accept_errors=False) reads the profile
as the library does and builds the engine's tables; a profile the engine
refuses, or a file that does not open, raises ProfileError with the engine's
reason. First the profile is checked as `tintara lint` checks it: a file
that is no profile (an image, measurements, binary data) raises
ProfileError, and so does a profile with errors unless accept_errors=True,
which applies it as the library would. Its warnings are UserWarnings. Any number of engines
may be open at once, each with its own profile. positive says the profile is
for positive transparencies rather than reflective material; both modes run
the same engine, the flag is kept for the host's own bookkeeping.

Calls on one engine may run from several threads at once: its passes write
nothing of the engine. The interpreter lock is released while pixels are
corrected.
)doc")
        .def(py::init([](const py::handle &profile, bool positive, bool acceptErrors) {
                 return std::make_unique<Engine>(PathText(profile), positive, acceptErrors);
             }),
             py::arg("profile"), py::arg("positive") = false, py::kw_only(), py::arg("accept_errors") = false)
        .def_property_readonly(
            "profile", [](const Engine &engine) { return FsText(engine.Profile()); }, "Path of the profile the engine was activated on.")
        .def_property_readonly("positive", &Engine::Positive, "Whether the profile is for positive transparencies.")
        .def_property_readonly("terms", &Engine::Terms, "T, the number of regression terms of the profile.")
        .def("__repr__",
             [](const Engine &engine) {
                 // Gives, for example, tintara.Engine('film.ini', model='...', terms=10,
                 // positive=True); the flag is left out when it is false, its default.
                 return "tintara.Engine(" + ProfileRepr(engine.Profile(), engine.Terms()) +
                        (engine.Positive() ? ", positive=True" : "") + ")";
             })
        .def("info", &Engine::Info, R"doc(
What `tintara info` shows for the engine's profile, as a dict: status,
reason, space, entries, terms, model, term_names, matrix (the weights of each
term in the red, green and blue sums), coefficients (input polynomials, x^0
to x^5), curves (tone-curve control points per channel) and positive.
)doc")
        .def("correct", &Engine::Correct, py::arg("array"), py::arg("bgr") = false, R"doc(
Corrects array in place and returns None.

array is a NumPy array of uint8 (24-bit colour) or uint16 (48-bit colour, in
the host's byte order), shaped (height, width, 3) or (pixels, 3). The samples
of a row must be contiguous; rows may lie at any stride (a slice of a larger
image, a row-flipped view) but must not overlap. bgr=True says each pixel is
stored B,G,R. A wrong dtype is a TypeError; a wrong shape, layout or a
read-only array is a ValueError.
)doc");
}

} // namespace tintara::python
