// fn(0) .. fn(count - 1) on up to threads threads, with results by index,
// so the outcome is the one of a plain loop whatever the thread count. If
// any call throws, no further index is started and, once every running call
// has returned, the failure of the lowest index is thrown on the caller's
// thread (with the context, see Failure.h): the one a plain loop would meet
// first, since every lower index had already been started.
#ifndef TINTARA_WORKERS_PARALLELFOR_H
#define TINTARA_WORKERS_PARALLELFOR_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "workers/WorkerThreads.h"

namespace tintara::workers {

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t index)> &fn,
                 const std::string &context = {}, const StartThread &start = StartStdThread);

template <typename Fn>
auto MapIndices(std::size_t count, unsigned threads, Fn &&fn, const std::string &context = {},
                const StartThread &start = StartStdThread) {
    using Result = std::decay_t<std::invoke_result_t<Fn &, std::size_t>>;
    std::vector<std::optional<Result>> slots(count);
    ParallelFor(
        count, threads, [&](std::size_t index) { slots[index].emplace(fn(index)); }, context, start);
    std::vector<Result> results;
    results.reserve(count);
    for (std::optional<Result> &slot : slots)
        results.push_back(std::move(*slot));
    return results;
}

} // namespace tintara::workers

#endif
