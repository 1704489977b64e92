// An output file that appears only when complete: the data goes to a
// temporary file beside the target, which is renamed over the target on
// success and removed on failure, so an earlier file of that name is never
// half overwritten.
#ifndef TINTARA_IMAGEIO_ATOMICOUTPUT_H
#define TINTARA_IMAGEIO_ATOMICOUTPUT_H

#include <cstdio>
#include <string>

namespace tintara::imageio {

// What the name of every temporary file beside a target holds:
// ".NAME.tintara-XXXXXX" for NAME. Hosts that clean up after a killed
// writer look for it.
constexpr const char *kTemporaryMark = ".tintara-";

class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput(); // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    // Creates the temporary file for target ("-" is standard output, written
    // directly).
    bool Create(const std::string &target, std::string &error);
    std::FILE *File() const { return m_file; }
    // The temporary file's path, for a step that rewrites the finished file
    // by name before it is put in place (the file is flushed first); empty
    // for standard output.
    const std::string &TemporaryPath() const { return m_temp; }
    bool Flush(std::string &error);

    // Flushes, syncs and renames into place.
    bool Commit(std::string &error);
    // Removes the temporary file.
    void Abort();

    // After a failed write, before Abort: whether the file system has no
    // room for more of the temporary (ENOSPC, EDQUOT, or EFBIG where the
    // file system sets the limit), as that errno, else 0. The failed write
    // itself may have left room again, so the temporary is asked to grow.
    int NoRoom() const;

private:
    std::FILE *m_file = nullptr;
    std::string m_target;
    std::string m_temp;
    bool m_stdout = false;
    int m_lastErrno = 0; // a failed commit's, when it was for lack of room
};

// Writes bytes as the whole of path through an AtomicOutput; false with a
// message naming path.
bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &error);

// Removes every temporary file still open when the program is interrupted
// (SIGINT, SIGTERM, SIGHUP), then ends it as the signal would. On SIGINT
// (Ctrl-C), interruptedLine, when given, is written to standard error
// first, on a line of its own (a progress bar's line cleared first); it
// must outlive the program.
void RemoveTemporariesOnSignal(const char *interruptedLine = nullptr);

// Whether a and b name the same existing file (through links, too).
bool SameFile(const std::string &a, const std::string &b);

// Whether anything (a file, a folder, a dangling link) has that name.
bool PathExists(const std::string &path);

} // namespace tintara::imageio

#endif
