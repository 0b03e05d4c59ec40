// Register facts of a function walk and the code pointers they turn up.
//
// Not tracked yet: nothing is remembered, every register answers
// "unknown", and no target is computed, loaded or popped from the facts.
#include "src/armv4t/finder/function_walk.h"

namespace korvane {

void FunctionWalk::reset_facts() { facts = {}; }

void FunctionWalk::apply_entry_bound() {}

void FunctionWalk::clear_block_facts() {}

void FunctionWalk::observe_facts(const armv4t::Instr& /*in*/) {}

void FunctionWalk::call_site_callbacks(u32 /*target*/) {}

void FunctionWalk::update_facts(const armv4t::Instr& /*in*/) {}

void FunctionWalk::after_call() {}

void FunctionWalk::restart_context_window(u32 /*address*/) {}

bool FunctionWalk::register_value(u8 /*reg*/, u32& /*value*/) const { return false; }

bool FunctionWalk::computed_target(const armv4t::Instr& /*in*/, u32& /*target*/, CpuMode& /*target_mode*/) const {
    return false;
}

bool FunctionWalk::loaded_target(const armv4t::Instr& /*in*/, u32& /*target*/, CpuMode& /*target_mode*/) const {
    return false;
}

bool FunctionWalk::popped_target(const armv4t::Instr& /*in*/, u32& /*target*/) const { return false; }

}  // namespace korvane
