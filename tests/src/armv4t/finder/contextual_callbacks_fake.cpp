// A recorder in place of the contextual callback analysis, installed when the
// test program starts.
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

namespace {

void record_contextual_callbacks(korvane::FunctionFinder& finder, u32 address, u8 known_mask,
                                 const std::array<u32, 4>& regs, u32 depth, bool branch_mode,
                                 korvane::FunctionFinder::CallbackFlow flow) {
    contextual_callbacks_fake::calls().push_back({address, known_mask, regs, depth, branch_mode, flow});
    if (contextual_callbacks_fake::reply()) contextual_callbacks_fake::reply()(finder, contextual_callbacks_fake::calls().back());
}

const bool contextual_callbacks_recorder_installed =
    (korvane::set_contextual_callbacks_harvester(record_contextual_callbacks), true);

}  // namespace
