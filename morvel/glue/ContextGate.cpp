#include "morvel/glue/ContextGate.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace morvel {
namespace {

struct Gate {
    std::thread::id holder;
    uint32_t depth = 0;
    std::condition_variable free;
};

// Gates by context, made on first use. A gate outlives its context: a freed context's address
// may come back as a new context, which then simply finds an idle gate. The module's unload opens
// every gate for good (ContextGatesOpen) and, once no thread waits at one, frees them all
// (ContextGatesEnd); from then on the calls do nothing.
struct Gates {
    std::map<const EmulState*, std::unique_ptr<Gate>> byContext;
    uint32_t waiting = 0;  // threads inside a wait at a gate
    bool open = false;     // the unload began: no gate holds a thread back any more
    std::condition_variable left;  // a waiting thread left its wait
};
// The lock has no destructor to run (std::mutex is trivially destructible here), so it serves the
// unload whatever order the module's static objects go in; the gates are made and freed under it.
std::mutex gLock;
static_assert(std::is_trivially_destructible_v<std::mutex>);
Gates* gGates = nullptr;
bool gEnded = false;

// The gate of `s` (the lock held); null once the gates are gone.
Gate* GateOf(const EmulState* s) {
    if (gEnded) return nullptr;
    if (!gGates) gGates = new Gates;
    auto& gate = gGates->byContext[s];
    if (!gate) gate = std::make_unique<Gate>();
    return gate.get();
}

// Takes the gate (the lock held), unless `giveUp` answers true meanwhile: false then, holding
// nothing. Once the gates are open for good it goes on without holding.
bool EnterLocked(std::unique_lock<std::mutex>& hold, Gate& gate, uint32_t depth,
                 ContextGateGiveUp giveUp = nullptr, const void* argument = nullptr) {
    const auto self = std::this_thread::get_id();
    if (gate.depth && gate.holder == self) {
        gate.depth += depth;
        return true;
    }
    if (gGates->open) return true;
    ++gGates->waiting;
    gate.free.wait(hold, [&] { return gate.depth == 0 || gGates->open || (giveUp && giveUp(argument)); });
    if (--gGates->waiting == 0) gGates->left.notify_all();
    if (gGates->open) return true;  // let through without holding: the unload lets every thread go on
    if (giveUp && giveUp(argument)) return false;
    gate.holder = self;
    gate.depth = depth;
    return true;
}

}  // namespace

void ContextGateEnter(EmulState* s) {
    if (!s) return;
    std::unique_lock<std::mutex> hold(gLock);
    if (Gate* gate = GateOf(s)) EnterLocked(hold, *gate, 1);
}

bool ContextGateEnterUnless(EmulState* s, ContextGateGiveUp giveUp, const void* argument) {
    if (!s) return true;
    std::unique_lock<std::mutex> hold(gLock);
    Gate* gate = GateOf(s);
    return !gate || EnterLocked(hold, *gate, 1, giveUp, argument);
}

void ContextGateNudge(EmulState* s) {
    if (!s) return;
    std::lock_guard<std::mutex> hold(gLock);
    if (Gate* gate = GateOf(s)) gate->free.notify_all();
}

void ContextGateLeave(EmulState* s) {
    if (!s) return;
    std::lock_guard<std::mutex> hold(gLock);
    Gate* gate = GateOf(s);
    if (!gate || !gate->depth || gate->holder != std::this_thread::get_id()) return;
    if (--gate->depth == 0) {
        gate->holder = {};
        gate->free.notify_all();
    }
}

void ContextGateClaim(EmulState* s) {
    if (!s) return;
    std::unique_lock<std::mutex> hold(gLock);
    Gate* gate = GateOf(s);
    if (!gate || (gate->depth && gate->holder == std::this_thread::get_id())) return;
    EnterLocked(hold, *gate, 1);
}

void ContextGateReset(EmulState* s) {
    if (!s) return;
    std::lock_guard<std::mutex> hold(gLock);
    Gate* gate = GateOf(s);
    if (!gate) return;
    gate->depth = 0;
    gate->holder = {};
    gate->free.notify_all();
}

void ContextGatesOpen() {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gGates) return;
    gGates->open = true;
    for (auto& [context, gate] : gGates->byContext) {
        gate->depth = 0;
        gate->holder = {};
        gate->free.notify_all();
    }
}

void ContextGatesEnd() {
    ContextGatesOpen();
    std::unique_lock<std::mutex> hold(gLock);
    if (gGates) gGates->left.wait(hold, [] { return gGates->waiting == 0; });
    delete gGates;
    gGates = nullptr;
    gEnded = true;
}

ContextGateOpen::ContextGateOpen(EmulState* s) : s_(s), depth_(0) {
    if (!s_) return;
    std::lock_guard<std::mutex> hold(gLock);
    Gate* gate = GateOf(s_);
    if (!gate || !gate->depth || gate->holder != std::this_thread::get_id()) return;
    depth_ = gate->depth;
    gate->depth = 0;
    gate->holder = {};
    gate->free.notify_all();
}

ContextGateOpen::~ContextGateOpen() {
    if (!s_ || !depth_) return;
    std::unique_lock<std::mutex> hold(gLock);
    if (Gate* gate = GateOf(s_)) EnterLocked(hold, *gate, depth_);
}

}  // namespace morvel
