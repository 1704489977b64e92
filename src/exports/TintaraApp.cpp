#include "exports/TintaraApp.h"

CTintaraApp theApp;

namespace {

// Runs the application object's start-up after it is constructed at load
// and its shut-down before it is destroyed at unload; defined after theApp
// in the same file, so constructed after it and destroyed before it.
struct ModuleLifetime {
    ModuleLifetime() { theApp.InitInstance(); }
    ~ModuleLifetime() { theApp.ExitInstance(); }
};

ModuleLifetime moduleLifetime;

} // namespace
