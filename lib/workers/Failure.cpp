/*
 * Rethrows a captured worker failure with context added to its message, or turns it into plain
 * text. Both functions sort the failure by rethrowing it into a chain of handlers, so it must not
 * be null.
 */
#include "workers/Failure.h"

namespace tintara::workers {

void Rethrow(const std::exception_ptr &failure, const std::string &context) {
    if (context.empty())
        std::rethrow_exception(failure);
    // Handlers go from derived to base: OutOfMemory is a std::bad_alloc too, and would otherwise
    // be replaced by one naming the outer context.
    try {
        std::rethrow_exception(failure);
    } catch (const OutOfMemory &) {
        throw; // already says where
    } catch (const std::bad_alloc &) {
        throw OutOfMemory(context);
    } catch (const std::exception &other) {
        std::throw_with_nested(WorkFailure(context + ": " + other.what()));
    } catch (...) {
        std::throw_with_nested(WorkFailure(context + ": unknown failure"));
    }
}

std::string Describe(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OutOfMemory &named) {
        return named.what();
    } catch (const std::bad_alloc &) {
        return "out of memory";
    } catch (const std::exception &other) {
        return other.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace tintara::workers
