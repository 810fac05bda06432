// Threads asked of the host, which may refuse them (a process limit, no memory for a stack): a
// refusal is an answer the caller handles, never an exception that ends the process.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace vantor {

// Starts `body` on a thread of its own into `thread`; false (and `thread` left empty) when the
// host refuses the thread.
template <typename Body>
bool StartThread(std::thread* thread, Body&& body) noexcept {
    try {
        *thread = std::thread(std::forward<Body>(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Starts `body` on a detached thread; false (nothing runs) when the host refuses the thread.
template <typename Body>
bool StartDetachedThread(Body&& body) noexcept {
    std::thread thread;
    if (!StartThread(&thread, std::forward<Body>(body))) return false;
    thread.detach();
    return true;
}

}  // namespace vantor
