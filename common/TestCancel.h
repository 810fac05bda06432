// A cancellation point for threads that the OS's task deletion cancels.
#pragma once

#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vantor {

// Acts on a cancellation pending for the calling thread: the thread ends here. A cancellation
// unwinds without a throw, which the address sanitizer would otherwise see: the frames it leaves
// are cleared from its record as the unwinding passes here.
inline void TestCancel() {
    struct OnCancel {
        bool returned = false;
        ~OnCancel() {
#if defined(__SANITIZE_ADDRESS__)
            if (!returned) __asan_handle_no_return();
#endif
        }
    } onCancel;
    pthread_testcancel();
    onCancel.returned = true;
}

}  // namespace vantor
