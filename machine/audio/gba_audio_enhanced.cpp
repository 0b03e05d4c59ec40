// Sound unit: the enhanced mix, where a native renderer takes the Direct Sound
// FIFOs' place slot by slot.
//
// The external direct source (the game layer's native mixer) is asked here
// for each slot. The sound unit does not drive the built-in re-render of the
// sound driver (Mp2kShadow) yet: configure_shadow hands it the detected
// drivers but keeps the plain mix, no hook addresses are offered, and
// switching, driver ticks and the summary do nothing.
#include "machine/audio/gba_audio.h"

namespace gba {

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& sigs, const u8* rom, size_t rom_size,
                                const u8* ewram, size_t ewram_size, const u8* iwram, size_t iwram_size,
                                bool default_on) {
    (void)default_on;
    shadow_view = MemView{rom, rom_size, ewram, ewram_size, iwram, iwram_size};
    shadow_sigs = sigs;
    shadow.init(sigs);
    shadow_clock = 0;
}

void GbaAudio::set_shadow_enabled(bool on) { (void)on; }

size_t GbaAudio::shadow_hook_pcs(u32* out, size_t max) const {
    (void)out;
    (void)max;
    return 0;
}

void GbaAudio::shadow_driver_tick(u32 pc, bool thumb) {
    (void)pc;
    (void)thumb;
}

void GbaAudio::log_shadow_summary(const char* tag) const { (void)tag; }

bool GbaAudio::enhanced_slot_sample(u32 slot, float& a, float& b) {
    (void)slot;
    if (external_source != nullptr) return external_source->render(kSlotClockHz / cycles_per_sample, a, b);
    return false;
}

}  // namespace gba
