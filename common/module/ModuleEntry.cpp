// ModuleEntryPoint: hands the launch code to the module's own launch handler. Kept apart from the
// rest of the glue so that a module can be built without it.
#include <exception>

#include "common/module/ModuleGlue.h"

extern "C" VANTOR_EXPORT uint32_t ModuleEntryPoint(uint16_t launchCode, void* param, uint16_t flags) {
    // No C++ exception may leave the module. The unwinding of a task that is being ended (its
    // thread's exit or cancellation while an application runs in it) is no C++ exception, so no
    // exception is current for it: it must go on to the thread's start, or the process aborts.
    try {
        return vantor::glue::ModuleLaunch(launchCode, param, flags);
    } catch (...) {
        if (!std::current_exception()) throw;
        return 0xFFFF;
    }
}
