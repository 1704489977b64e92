// The library's application object: it holds the two engines for as long as
// the library is loaded.
#ifndef TINTARA_EXPORTS_TINTARAAPP_H
#define TINTARA_EXPORTS_TINTARAAPP_H

#include "exports/ModuleApp.h"
#include "engine/TintaraEngine.h"

class CTintaraApp : public CModuleApp {
public:
    // Members are constructed in this order and destroyed in the reverse one.
    CTintaraEngine m_reflective;
    CTintaraEngine m_positive;
};

extern CTintaraApp theApp;

#endif
