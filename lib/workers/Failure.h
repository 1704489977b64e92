// What a worker threw, carried to the thread that waits for its result and
// thrown there again. A context (a file's name, say) begins the message;
// running out of memory stays a std::bad_alloc, so callers that tell it
// apart from other failures still can.
#ifndef TINTARA_WORKERS_FAILURE_H
#define TINTARA_WORKERS_FAILURE_H

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace tintara::workers {

// A std::bad_alloc met in a worker, with the context.
class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(const std::string &context) : m_what(context + ": out of memory") {}
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// Any other failure met in a worker, with the context; the original is
// nested in it (std::rethrow_if_nested gives it back).
class WorkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws failure again: as it is without a context, else as OutOfMemory
// or WorkFailure with the context before its message.
[[noreturn]] void Rethrow(const std::exception_ptr &failure, const std::string &context);

// What failure says, for a message: "out of memory" for a std::bad_alloc,
// the exception's own text otherwise.
std::string Describe(const std::exception_ptr &failure);

} // namespace tintara::workers

#endif
