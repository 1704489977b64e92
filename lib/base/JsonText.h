// Text as a JSON string, the one escaping every JSON output shares.
#ifndef TINTARA_BASE_JSONTEXT_H
#define TINTARA_BASE_JSONTEXT_H

#include <string>

namespace tintara::base {

// text as a JSON string, quotes included: '"' and '\\' escaped, newline and
// tab as \n and \t, other control characters as \u00xx, other bytes (UTF-8
// included) as they are.
std::string JsonString(const std::string &text);

} // namespace tintara::base

#endif
