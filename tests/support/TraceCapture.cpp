/*
 * Records trace lines by installing its own sink at construction and putting the former one back
 * at destruction, so nested captures must end in reverse order. The context pointer leads the
 * static callback back to its object, and one mutex guards the stored lines.
 */
#include "TraceCapture.h"

#include <cstdlib>

namespace tintara::test {

TraceCapture::TraceCapture() : sink_{&TraceCapture::Write, this} { previous_ = SetTraceSink(&sink_); }

TraceCapture::~TraceCapture() { SetTraceSink(previous_); }

void TraceCapture::Write(void *context, const char *line, std::size_t len) {
    auto *self = static_cast<TraceCapture *>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(line, len);
}

std::vector<std::string> TraceCapture::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> TraceCapture::Messages() const {
    std::vector<std::string> messages;
    // Lines() hands over a copy made under the lock, so parsing does not hold up Write.
    for (const std::string &line : Lines()) {
        std::string message;
        unsigned long tick = 0;
        messages.push_back(ParseTraceLine(line, &message, &tick) ? message : line);
    }
    return messages;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

bool ParseTraceLine(const std::string &line, std::string *message, unsigned long *tick) {
    static const std::string prefix = "\nTintara.dll: ";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.empty() || line.back() != '>')
        return false;
    // The last " <" counts, so a message may contain one: "a <b <42>" gives "a <b" and 42.
    std::string::size_type open = line.rfind(" <");
    // The prefix's own final space may not serve as the start of the suffix.
    if (open == std::string::npos || open < prefix.size())
        return false;
    std::string digits = line.substr(open + 2, line.size() - open - 3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *message = line.substr(prefix.size(), open - prefix.size());
    *tick = std::strtoul(digits.c_str(), nullptr, 10);
    return true;
}

} // namespace tintara::test
