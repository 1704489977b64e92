#include "imageio/AtomicOutput.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/Paths.h"

namespace tintara::imageio {

namespace {

// Temporary names open at this moment, for the signal handler: fixed slots
// of plain characters, since a handler may touch nothing else.
constexpr int kTempSlots = 8;
constexpr std::size_t kTempPathMax = 4096;
char g_tempPaths[kTempSlots][kTempPathMax];
std::atomic<bool> g_tempUsed[kTempSlots];

// Claims a slot by atomic exchange, so two threads can't take the same one. Returns -1 when the
// path with its closing zero would not fit (4096 bytes or more) or when all slots are taken.
int RegisterTemp(const std::string &path) {
    if (path.size() >= kTempPathMax)
        return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        bool expected = false;
        if (g_tempUsed[i].load() || !g_tempUsed[i].compare_exchange_strong(expected, true))
            continue;
        std::memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
        return i;
    }
    return -1;
}

void UnregisterTemp(const std::string &path) {
    for (int i = 0; i < kTempSlots; ++i)
        if (g_tempUsed[i].load() && path == g_tempPaths[i]) {
            g_tempUsed[i].store(false);
            return;
        }
}

// Set before the handlers are: what SIGINT writes, and whether standard
// error is a terminal (where a progress bar may hold the line).
const char *g_interruptedLine = nullptr;
bool g_clearLineFirst = false;

extern "C" void OnSignal(int signal) {
#if !defined(_WIN32)
    if (signal == SIGINT && g_interruptedLine) {
        // write() alone is safe in a handler; a short write says less, nothing worse.
        if (g_clearLineFirst)
            (void)!write(STDERR_FILENO, "\r\033[K", 4);
        (void)!write(STDERR_FILENO, g_interruptedLine, std::strlen(g_interruptedLine));
    }
#endif
    for (int i = 0; i < kTempSlots; ++i)
        if (g_tempUsed[i].load())
            std::remove(g_tempPaths[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Keeps the trailing slash, so a file name can be appended directly: "out/a.png" gives "out/", a
// bare "a.png" gives ".".
std::string Directory(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}


std::string ErrnoText() { return std::strerror(errno); }

// The file system has no room for the data: full, a quota, or its own
// limit on a file's size.
bool IsNoRoom(int cause) {
#if defined(EDQUOT)
    if (cause == EDQUOT)
        return true;
#endif
    return cause == ENOSPC || cause == EFBIG;
}

// Why no temporary file could be made beside target (errno is mkstemp's):
// a missing output folder is said as such, not as the temporary's failure.
std::string TemporaryRefusal(const std::string &target) {
    const int cause = errno;
    std::string folder = Directory(target);
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    if ((cause == ENOENT || cause == ENOTDIR) && !base::IsDirectory(folder)) {
        struct stat info;
        return "the output folder " + folder + (stat(folder.c_str(), &info) == 0 ? " is not a folder" : " does not exist");
    }
    errno = cause;
    return "cannot create a temporary file beside it: " + ErrnoText();
}

#if !defined(_WIN32)
// The process's umask. umask() can only be read by setting it, and for that
// moment any file another thread makes gets the mode set, and two threads
// at it can leave 0 behind for good; Linux shows it in /proc instead.
mode_t CurrentUmask() {
    if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// New files get the permissions the user's umask allows; a replaced file
// keeps its own.
mode_t TargetMode(const std::string &target) {
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}
#endif

} // namespace

AtomicOutput::~AtomicOutput() { Abort(); }

bool AtomicOutput::Create(const std::string &target, std::string &error) {
    m_target = target;
    if (target == "-") {
        m_stdout = true;
        m_file = stdout;
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return true;
    }
    std::string pattern = (Directory(target) == "." ? std::string() : Directory(target)) + "." +
                          base::BaseName(target) + kTemporaryMark + "XXXXXX";
#if defined(_WIN32)
    std::string name = pattern;
    int fd = -1;
    if (_mktemp_s(&name[0], name.size() + 1) == 0)
        fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    std::string name = pattern;
    int fd = mkstemp(&name[0]);
#endif
    if (fd < 0) {
        error = target + ": " + TemporaryRefusal(target);
        return false;
    }
    // Nothing that could throw between creating the file and knowing its
    // name: the destructor removes only a file it knows.
    m_temp.swap(name);
    RegisterTemp(m_temp);
#if !defined(_WIN32)
    fchmod(fd, TargetMode(target));
#endif
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        error = target + ": cannot write: " + ErrnoText();
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
        Abort();
        return false;
    }
    return true;
}

bool AtomicOutput::Flush(std::string &error) {
    if (m_file && std::fflush(m_file) != 0) {
        error = (m_stdout ? std::string("standard output") : m_target) + ": write failed: " + ErrnoText();
        return false;
    }
    return true;
}

bool AtomicOutput::Commit(std::string &error) {
    if (m_stdout) {
        m_file = nullptr;
        if (std::fflush(stdout) != 0) {
            error = "standard output: write failed: " + ErrnoText();
            return false;
        }
        return true;
    }
    if (!m_file)
        return false;
    bool ok = std::fflush(m_file) == 0;
#if !defined(_WIN32)
    ok = ok && fsync(fileno(m_file)) == 0;
#endif
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!ok) {
        const int cause = errno;
        error = m_target + ": write failed: " + ErrnoText();
        if (IsNoRoom(cause))
            m_lastErrno = cause;
        Abort();
        return false;
    }
#if defined(_WIN32)
    ok = MoveFileExA(m_temp.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         0;
#else
    ok = std::rename(m_temp.c_str(), m_target.c_str()) == 0;
#endif
    if (!ok) {
        error = m_target + ": cannot put the output in place: " + ErrnoText();
        Abort();
        return false;
    }
    UnregisterTemp(m_temp);
    m_temp.clear();
    return true;
}

int AtomicOutput::NoRoom() const {
    if (m_lastErrno != 0)
        return m_lastErrno;
#if defined(_WIN32)
    return 0;
#else
    if (!m_file || m_stdout || !std::ferror(m_file))
        return 0;
    // A failed write of a strip or a buffer needed at most a few megabytes.
    constexpr off_t kProbeBytes = off_t(4) << 20;
    const int fd = fileno(m_file);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return 0;
    const int cause = posix_fallocate(fd, info.st_size, kProbeBytes);
    if (ftruncate(fd, info.st_size) != 0) {
        // the temporary is removed anyway
    }
    return IsNoRoom(cause) ? cause : 0;
#endif
}

// Can be called repeatedly, as each step clears what it has dealt with. The file is closed before
// removal because Windows does not delete a file that is still open this way; standard output is
// left open.
void AtomicOutput::Abort() {
    if (m_stdout) {
        m_file = nullptr;
        return;
    }
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        std::remove(m_temp.c_str());
        UnregisterTemp(m_temp);
        m_temp.clear();
    }
}

void RemoveTemporariesOnSignal(const char *interruptedLine) {
    g_interruptedLine = interruptedLine;
#if !defined(_WIN32)
    g_clearLineFirst = isatty(STDERR_FILENO) != 0;
#endif
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
#if !defined(_WIN32)
    std::signal(SIGHUP, OnSignal);
#endif
}

bool SameFile(const std::string &a, const std::string &b) {
    if (a == "-" || b == "-")
        return false;
#if defined(_WIN32)
    char fullA[MAX_PATH], fullB[MAX_PATH];
    if (!_fullpath(fullA, a.c_str(), MAX_PATH) || !_fullpath(fullB, b.c_str(), MAX_PATH))
        return false;
    return _stricmp(fullA, fullB) == 0;
#else
    struct stat infoA, infoB;
    if (stat(a.c_str(), &infoA) != 0 || stat(b.c_str(), &infoB) != 0)
        return false;
    // Device and inode together identify a file, so hard links and symbolic links to it compare
    // equal. If either path can't be examined, the answer is false.
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
#endif
}

bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error) {
    AtomicOutput output;
    if (!output.Create(path, error))
        return false;
    // Empty bytes pass this test (0 written of 0) and produce an empty file.
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.File()) != bytes.size()) {
        output.Abort();
        error = path + ": could not be written";
        return false;
    }
    return output.Commit(error);
}

bool PathExists(const std::string &path) {
    struct stat info;
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

} // namespace tintara::imageio
