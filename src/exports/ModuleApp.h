// A minimal stand-in for the Windows class library's application object: a
// base class with the default start-up and shut-down that the module runs
// once after construction and once before destruction.
#ifndef TINTARA_EXPORTS_MODULEAPP_H
#define TINTARA_EXPORTS_MODULEAPP_H

class CModuleApp {
public:
    CModuleApp() = default;
    virtual ~CModuleApp() = default;
    CModuleApp(const CModuleApp &) = delete;
    CModuleApp &operator=(const CModuleApp &) = delete;

    // Default module start-up: succeeds.
    virtual bool InitInstance() { return true; }
    // Default module shut-down.
    virtual int ExitInstance() { return 0; }
};

#endif
