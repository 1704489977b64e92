// Tintara.dll loaded at run time, its seven functions resolved by name,
// typed as tintara.h declares them.
#ifndef TINTARA_WINDOWS_LOADEDLIBRARY_H
#define TINTARA_WINDOWS_LOADEDLIBRARY_H

#include <windows.h>

#include "tintara.h"

namespace tintara::host {

// The exported functions in ordinal order (ordinal = index + 1).
constexpr const char *kExportNames[7] = {
    "SetTintaraFileName", "TintaraFun",         "TintaraFun30_36", "SetPosTintaraFileName",
    "PosTintaraFun",      "PosTintaraFun30_36", "DoSomething"};

// Bytes of arguments of each, in ordinal order: what a stdcall function
// removes from the stack.
constexpr unsigned kArgumentBytes[7] = {4, 16, 16, 4, 16, 16, 4};

struct TintaraApi {
    decltype(&::SetTintaraFileName) SetTintaraFileName = nullptr;
    decltype(&::TintaraFun) TintaraFun = nullptr;
    decltype(&::TintaraFun30_36) TintaraFun30_36 = nullptr;
    decltype(&::SetPosTintaraFileName) SetPosTintaraFileName = nullptr;
    decltype(&::PosTintaraFun) PosTintaraFun = nullptr;
    decltype(&::PosTintaraFun30_36) PosTintaraFun30_36 = nullptr;
    decltype(&::DoSomething) DoSomething = nullptr;
};

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char *path) : module_(LoadLibraryA(path)) {
        if (!module_)
            return;
        Resolve(api_.SetTintaraFileName, 0);
        Resolve(api_.TintaraFun, 1);
        Resolve(api_.TintaraFun30_36, 2);
        Resolve(api_.SetPosTintaraFileName, 3);
        Resolve(api_.PosTintaraFun, 4);
        Resolve(api_.PosTintaraFun30_36, 5);
        Resolve(api_.DoSomething, 6);
    }
    ~LoadedLibrary() {
        if (module_)
            FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    HMODULE Module() const { return module_; }
    // True when the library loaded and every function was found by name.
    bool Complete() const { return module_ && resolved_ == 7; }
    const TintaraApi &Api() const { return api_; }

private:
    template <typename Function> void Resolve(Function &function, int index) {
        FARPROC address = GetProcAddress(module_, kExportNames[index]);
        if (!address)
            return;
        // A FARPROC is converted back to the function's own type.
        function = reinterpret_cast<Function>(reinterpret_cast<void *>(address));
        ++resolved_;
    }

    HMODULE module_;
    TintaraApi api_;
    int resolved_ = 0;
};

} // namespace tintara::host

#endif
