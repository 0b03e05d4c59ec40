// Replaces the contextual callback analysis at link time with a recorder.
#include "tests/src/armv4t/finder/contextual_callbacks_fake.h"

namespace contextual_callbacks_fake {

std::vector<Call>& calls() {
    static std::vector<Call> recorded;
    return recorded;
}

std::function<void(korvane::FunctionFinder&, const Call&)>& reply() {
    static std::function<void(korvane::FunctionFinder&, const Call&)> action;
    return action;
}

}  // namespace contextual_callbacks_fake

namespace korvane {

void FunctionFinder::harvest_contextual_callbacks(u32 address, u8 known_mask, const std::array<u32, 4>& regs,
                                                  u32 depth, bool branch_mode, CallbackFlow flow) {
    contextual_callbacks_fake::calls().push_back({address, known_mask, regs, depth, branch_mode, flow});
    if (contextual_callbacks_fake::reply()) contextual_callbacks_fake::reply()(*this, contextual_callbacks_fake::calls().back());
}

}  // namespace korvane
