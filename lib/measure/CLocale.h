// Little CMS formats numbers with the C library's printf while it reads and
// writes CGATS files, so a host that has set a locale with a decimal comma
// would get "0,5" in its data. This guard puts the calling thread in the C
// locale for the guard's lifetime, without touching other threads.
#ifndef TINTARA_MEASURE_CLOCALE_H
#define TINTARA_MEASURE_CLOCALE_H

#include <locale.h>

namespace tintara::measure {

class CLocaleScope {
public:
    CLocaleScope() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (cLocale)
            m_previous = uselocale(cLocale);
    }
    ~CLocaleScope() {
        if (m_previous)
            uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t m_previous = locale_t(0);
};

} // namespace tintara::measure

#endif
