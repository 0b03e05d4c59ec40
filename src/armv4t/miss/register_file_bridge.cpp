#include "src/armv4t/miss/register_file_bridge.h"

#include <cstring>

#include "machine/core/gba_bus.h"

namespace korvane {

namespace {

template <typename From, typename To>
void copy_banks(const From& from, To& to) {
    std::memcpy(to.bank_r13, from.bank_r13, sizeof(to.bank_r13));
    std::memcpy(to.bank_r14, from.bank_r14, sizeof(to.bank_r14));
    std::memcpy(to.spsr, from.spsr, sizeof(to.spsr));
    std::memcpy(to.usr_r8_12, from.usr_r8_12, sizeof(to.usr_r8_12));
    std::memcpy(to.fiq_r8_12, from.fiq_r8_12, sizeof(to.fiq_r8_12));
}

}  // namespace

void load_arm_cpu_into_interp(const ArmCpuState& from, armv4t::CPUState& to) {
    std::memcpy(to.r, from.R, sizeof(to.r));
    to.cpsr = armv4t::cpsr_from_word(from.cpsr);
    copy_banks(from, to);
    to.thumb = (from.cpsr & armv4t::kPsrT) ? 1 : 0;
}

void store_interp_into_arm_cpu(const armv4t::CPUState& from, ArmCpuState& to) {
    std::memcpy(to.R, from.r, sizeof(to.R));
    to.cpsr = armv4t::psr_word(from.cpsr);
    copy_banks(from, to);
}

}  // namespace korvane

u8 ForceInterpBus::read8(u32 address) { return static_cast<u8>(bus_read_u8(address)); }
u16 ForceInterpBus::read16(u32 address) { return static_cast<u16>(bus_read_u16(address)); }
u32 ForceInterpBus::read32(u32 address) { return static_cast<u32>(bus_read_u32(address)); }
void ForceInterpBus::write8(u32 address, u8 value) { bus_write_u8(address, value); }
void ForceInterpBus::write16(u32 address, u16 value) { bus_write_u16(address, value); }
void ForceInterpBus::write32(u32 address, u32 value) { bus_write_u32(address, value); }

u32 ForceInterpBus::access_cycles(u32 address, u8 width, bool sequential) const {
    return bus_->access_cycles(address, width, sequential);
}

u32 ForceInterpBus::code_wait(u32 address, bool thumb, bool sequential) const {
    return bus_->code_wait(address, thumb, sequential);
}

int ForceInterpBus::prefetch_stall(int cycles, u32 pc, bool thumb) {
    return bus_->prefetch_stall(cycles, pc, thumb);
}
