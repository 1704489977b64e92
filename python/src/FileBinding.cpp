// tintara.FileCorrector / correct_file: whole files corrected exactly as
// `tintara correct` corrects them, through the same file-correction library.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "base/ThreadPolicy.h"
#include "ImageOptions.h"
#include "EngineFace.h"
#include "filecorrect/CorrectorFactory.h"

namespace py = pybind11;

namespace tintara::python {

namespace {

// Corrects whole files from Python through one library corrector and its pool of engines. The
// constructor gathers the Python options and the profile's bytes into a request, checks those
// bytes and has the corrector made from them; a failure raises, so an object that exists has a
// corrector. Building from a path and from text share that constructor and differ only in where
// the bytes come from. Correct takes one file at a time under the object's mutex, with the
// interpreter lock released, and turns a failure into an exception. Profile errors go through the
// handles that BindEngine sets, so that must have run first.
class PyFileCorrector {
public:
    // A profile by its path (text null), or the text of one, called profile
    // in messages.
    PyFileCorrector(std::string profile, const std::string *text, bool positive, std::optional<long> threads,
                    const std::optional<std::string> &format, const std::string &compression, const py::object &icc,
                    bool inPlace, bool again, bool acceptErrors)
        : m_profile(std::move(profile)), m_positive(positive) {
        filecorrect::CorrectorRequest request;
        // Without a number the request keeps its own default, and the threads property later tells
        // how many were started.
        if (threads) {
            // Compared while still a signed long: cast to unsigned first, -1 would turn into a
            // huge count.
            if (*threads < 1 || *threads > static_cast<long>(base::kMaxThreads))
                throw py::value_error("threads must be 1 to " + std::to_string(base::kMaxThreads));
            request.threads = static_cast<unsigned>(*threads);
        }

        // The bytes checked are the bytes applied: read once from the file,
        // or the text given; nothing is written anywhere to check them (a
        // host without a writable temporary folder corrects as any other).
        if (text) {
            // Fills in by hand what ReadProfileBytes delivers for a file. The path is only a name
            // here, and the bytes are copied, so text need not outlive the constructor.
            request.profile.path = m_profile;
            request.profile.bytes = *text;
            request.profile.opened = true;
        } else {
            // Released for the read alone; the check after it may warn or raise and needs the lock
            // back.
            py::gil_scoped_release unlocked;
            request.profile = ReadProfileBytes(m_profile);
        }
        // Comes before the engines are made, so a refused profile costs no activation. It also
        // comes before the format, compression and icc are read: if both the profile and one of
        // those are wrong, the profile's error is the one raised.
        CheckProfile(request.profile, acceptErrors);
        filecorrect::FileOptions &options = request.options;
        // formatGiven tells a format the caller asked for from none at all, in which case
        // write.format is left alone.
        if (format) {
            options.formatGiven = true;
            options.write.format = FormatFromName(*format);
        }
        options.write.compression = CompressionFromName(compression);
        if (!icc.is_none()) {
            request.icc = IccBytes(icc);
            // Bytes have no file name, so messages get a fixed phrase for them; anything else is
            // taken as a path and named by it.
            const bool given = py::isinstance<py::bytes>(icc) || py::isinstance<py::bytearray>(icc) ||
                               py::isinstance<py::memoryview>(icc);
            request.iccName = given ? std::string("the ICC profile given (icc=)") : PathText(icc);
        }
        options.inPlace = inPlace;
        options.again = again;
        options.quiet = true;

        std::string error;
        Activation refusal;
        std::vector<std::string> warnings;
        {
            // Activating a pool of engines can take a while, so other Python threads may run.
            // Warnings and the refusal are collected as C++ values meanwhile, since no Python
            // object may be made without the lock.
            py::gil_scoped_release unlocked;
            // The request is moved from and must not be used after this; the error below takes the
            // name from m_profile.
            m_corrector = filecorrect::MakeCorrector(std::move(request), warnings, error, &refusal);
        }
        if (!m_corrector)
            RaiseProfileError(m_profile, refusal);
        // Given only once the corrector exists. If a warning filter makes one an exception, the
        // constructor throws it on, and the corrector just built is destroyed with the other
        // members.
        for (const std::string &warning : warnings)
            if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) < 0)
                throw py::error_already_set();
    }

    void Correct(const py::handle &input, const py::handle &output) {
        // The paths become C++ strings first, as reading Python objects needs the interpreter
        // lock.
        const std::string from = PathText(input), to = PathText(output);
        std::string error;
        imageio::Remedy remedy = imageio::Remedy::None;
        bool ok;
        {
            // The order matters: the interpreter lock is let go before waiting for the mutex, or a
            // second call would stall every Python thread until the first file is done. On
            // leaving, the mutex is freed before the interpreter lock is taken again, so no thread
            // waits for the one while holding the other.
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> hold(m_lock);
            ok = m_corrector->Files().Correct(from, to, error, remedy);
        }
        // Tested before the general case, which would take this failure as well; lack of room has
        // its own error so that callers can tell it from a bad input. Raised outside the block,
        // with the interpreter lock held.
        if (!ok && remedy == imageio::Remedy::FreeSpace)
            RaiseNoRoomError(error);
        if (!ok)
            RaiseInputError(from, error + Hint(remedy));
    }

    const std::string &Profile() const { return m_profile; }
    bool Positive() const { return m_positive; }
    // Asks the corrector rather than keeping the argument, so it gives a real count also when
    // threads was None.
    unsigned Threads() const { return m_corrector->Threads(); }
    std::int32_t Terms() const { return m_corrector->Terms(); }

private:
    std::string m_profile;
    bool m_positive;
    std::unique_ptr<filecorrect::Corrector> m_corrector;
    // The engines are the corrector's workers: one file at a time.
    std::mutex m_lock;
};

} // namespace

// Registers the default thread count and the corrector class. The keyword defaults are written out
// for both ways of building one and have to be kept the same in both.
void BindFiles(py::module_ &module) {
    module.def(
        "default_threads", [] { return base::DefaultThreads(); }, R"doc(
The number of threads (engines) used when none are asked for: the
processors this process may use (its affinity mask, as taskset and
containers set it, and a cgroup CPU quota), at least one; the same count
`tintara correct` and `tintara fit` start.)doc");
    py::class_<PyFileCorrector>(module, "FileCorrector", R"doc(
Corrects whole image files with one profile, exactly as `tintara correct`
does: the same reading, banded correction on a pool of engines, output
options and Software tag, so the files come out byte for byte the same.
Every output appears only when complete (a temporary file beside it,
renamed at the end); on failure the output is left as it was.

FileCorrector(profile, positive=False, threads=None, format=None,
compression="input", icc=None, in_place=False, again=False, accept_errors=False): threads engines (default:
default_threads()) are activated once and reused for every file; format
(one of formats()) defaults to the output's extension, else the input's
format; compression (one of compressions()) applies to TIFF output; icc (bytes or a path) is embedded, by default the ICC
profile of the colour space the profile records; in_place allows the output
to be the input itself; again allows correcting an input that records a
correction already (else ImageError); accept_errors applies a profile with errors (as
`tintara lint` finds them) anyway. A refused profile, a file that is no
profile, or (without accept_errors) a profile with errors raises
ProfileError.
)doc")
        .def(py::init([](const py::handle &profile, bool positive, std::optional<long> threads,
                         const std::optional<std::string> &format, const std::string &compression,
                         const py::object &icc, bool inPlace, bool again, bool acceptErrors) {
                 // The null text selects reading the file at the path. The object is made on the
                 // heap because its mutex can be neither copied nor moved.
                 return std::make_unique<PyFileCorrector>(PathText(profile), nullptr, positive, threads, format,
                                                          compression, icc, inPlace, again, acceptErrors);
             }),
             py::arg("profile"), py::arg("positive") = false, py::arg("threads") = py::none(),
             py::arg("format") = py::none(), py::arg("compression") = "input", py::arg("icc") = py::none(),
             py::arg("in_place") = false, py::arg("again") = false, py::arg("accept_errors") = false)
        .def_static(
            "from_text",
            [](const py::bytes &text, bool positive, const py::handle &name, std::optional<long> threads,
               const std::optional<std::string> &format, const std::string &compression, const py::object &icc,
               bool inPlace, bool again, bool acceptErrors) {
                // A copy as a C++ string, zero bytes included, which lives until the constructor
                // returns; the constructor gets only a pointer to it.
                const std::string bytes = text;
                return std::make_unique<PyFileCorrector>(PathText(name), &bytes, positive, threads, format,
                                                         compression, icc, inPlace, again, acceptErrors);
            },
            py::arg("text"), py::arg("positive") = false, py::kw_only(), py::arg("name") = "<profile text>",
            py::arg("threads") = py::none(), py::arg("format") = py::none(), py::arg("compression") = "input",
            py::arg("icc") = py::none(), py::arg("in_place") = false, py::arg("again") = false,
            py::arg("accept_errors") = false, R"doc(
A FileCorrector on the profile whose file content is text (bytes), checked
as a profile file is (the same ProfileError, warnings and accept_errors)
and applied exactly as those bytes: nothing is read from the file they came
from, so a profile replaced on disk since changes nothing. name is what
messages and the profile attribute call it (the file it was read from).
)doc")
        .def_property_readonly("profile", [](const PyFileCorrector &corrector) { return FsText(corrector.Profile()); })
        .def_property_readonly("positive", &PyFileCorrector::Positive)
        .def_property_readonly("threads", &PyFileCorrector::Threads)
        .def_property_readonly("terms", &PyFileCorrector::Terms, "T, the number of regression terms of the profile.")
        .def("__repr__",
             [](const PyFileCorrector &corrector) {
                 // Gives, for example, tintara.FileCorrector('film.ini', model='...', terms=10,
                 // threads=4), with positive=True before the threads when it is set.
                 return "tintara.FileCorrector(" + ProfileRepr(corrector.Profile(), corrector.Terms()) +
                        (corrector.Positive() ? ", positive=True" : "") +
                        ", threads=" + std::to_string(corrector.Threads()) + ")";
             })
        .def("correct", &PyFileCorrector::Correct, py::arg("input"), py::arg("output"), R"doc(
Corrects the file input into output ("-" for standard input or output, as
for `tintara correct`). Raises ImageError, naming the file, when the input
cannot be read or the output cannot be written; its errno is ENOSPC when
the output's file system has no room for it (full, a quota, its size limit).
)doc");
}

} // namespace tintara::python
