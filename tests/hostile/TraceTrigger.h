// A test seam made of the trace: the loader traces "OpenFile Success!"
// after its open test and before its first read, and "Out LoadTintaraData"
// before the curve stage reads the file again, so an action run on one of
// these lines lands deterministically between the open test and the reads.
#ifndef TINTARA_TESTS_HOSTILE_TRACETRIGGER_H
#define TINTARA_TESTS_HOSTILE_TRACETRIGGER_H

#include <functional>
#include <string>
#include <vector>

#include "TraceCapture.h"
#include "trace/TraceSink.h"

namespace tintara::hostile {

class TraceTrigger {
public:
    // Runs action once, on the first line whose message is trigger.
    TraceTrigger(std::string trigger, std::function<void()> action)
        : trigger_(std::move(trigger)), action_(std::move(action)), sink_{&TraceTrigger::Write, this} {
        previous_ = SetTraceSink(&sink_);
    }
    ~TraceTrigger() { SetTraceSink(previous_); }
    TraceTrigger(const TraceTrigger &) = delete;
    TraceTrigger &operator=(const TraceTrigger &) = delete;

    bool Fired() const { return fired_; }
    const std::vector<std::string> &Messages() const { return messages_; }

private:
    static void Write(void *context, const char *line, std::size_t len) {
        auto *self = static_cast<TraceTrigger *>(context);
        std::string message;
        unsigned long tick = 0;
        if (!test::ParseTraceLine(std::string(line, len), &message, &tick))
            message = std::string(line, len);
        self->messages_.push_back(message);
        if (!self->fired_ && message == self->trigger_) {
            self->fired_ = true;
            self->action_();
        }
    }

    std::string trigger_;
    std::function<void()> action_;
    TraceSink sink_;
    const TraceSink *previous_;
    bool fired_ = false;
    std::vector<std::string> messages_;
};

} // namespace tintara::hostile

#endif
