// The byte that a character of a Unicode profile becomes in a value, as the
// Windows profile reader's ANSI interface gives it on a host with the
// Western code page (1252), the one profiles are made on. Other code pages
// narrow other characters otherwise, but none turns ASCII into anything but
// itself, and only ASCII matters to names, numbers and lists.
#ifndef TINTARA_ENGINE_UNICODETOANSI_H
#define TINTARA_ENGINE_UNICODETOANSI_H

#include <cstdint>

namespace tintara {

// c is one UTF-16 code unit (a surrogate gives '?') or a code point.
char UnicodeToAnsi(std::uint32_t c);

} // namespace tintara

#endif
