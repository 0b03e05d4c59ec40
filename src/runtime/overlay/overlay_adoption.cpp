// Adoption and replay control: moving overlays between the parked results,
// the active map and the pool, on the game thread.
#include "src/runtime/overlay/overlay_adoption.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "src/runtime/overlay/overlay_service.h"

namespace korvane {
namespace {

std::vector<u64> sorted(std::vector<u64> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Compiles a wanted key that is neither active nor pooled from the code that
// is there now: ROM, the BIOS copy, or a snapshot of EWRAM or IWRAM (whether
// or not RAM healing is switched on). A failure is not remembered, so a later
// call tries again.
bool compile_wanted(OverlayKey key) {
    OverlayWorkItem item;
    item.pc = static_cast<u32>(key >> 1);
    item.thumb = (key & 1) != 0;
    if (!overlay_rom_or_bios_image(&item) && !overlay_ram_image(&item)) return false;
    OverlayCompiled compiled;
    std::string ignored;
    if (!overlay_compile_on_game_thread(item, &compiled, &ignored)) return false;
    const bool from_ram = !item.ram_snapshot.empty();
    install_healed(key, compiled, from_ram ? &item.ram_snapshot : nullptr, item.image_base);
    return true;
}

void append_missing(std::string* list, OverlayKey key) {
    char text[32];
    std::snprintf(text, sizeof text, "%s0x%08X(%s)", list->empty() ? "" : " ", static_cast<u32>(key >> 1),
                  (key & 1) != 0 ? "thumb" : "arm");
    *list += text;
}

}  // namespace

void overlay_set_adoption_mode(OverlayAdoptionMode mode) {
    OverlayService& s = overlay_service();
    if (s.adoption == OverlayAdoptionMode::parked && mode != OverlayAdoptionMode::parked) overlay_adopt_parked();
    s.adoption = mode;
}

std::vector<u64> overlay_adopt_parked() {
    OverlayService& s = overlay_service();
    std::vector<u64> adopted;
    adopted.reserve(s.parked.size());
    for (const auto& [key, compiled] : s.parked) {
        install_healed(key, compiled);
        adopted.push_back(key);
    }
    s.parked.clear();
    for (const OverlayKey key : s.ram_wanted) {
        if (overlay_adopt_ram_key(key)) adopted.push_back(key);
    }
    s.ram_wanted.clear();
    return sorted(std::move(adopted));
}

std::vector<u64> overlay_active_keys() {
    const OverlayService& s = overlay_service();
    std::vector<u64> keys;
    keys.reserve(s.healed.size());
    for (const auto& [key, entry] : s.healed) keys.push_back(key);
    return sorted(std::move(keys));
}

bool overlay_replay_set_active(const std::vector<u64>& wanted, std::string* error) {
    OverlayService& s = overlay_service();
    const std::unordered_set<u64> wanted_set(wanted.begin(), wanted.end());
    for (auto it = s.healed.begin(); it != s.healed.end();) {
        if (wanted_set.count(it->first) != 0) {
            ++it;
            continue;
        }
        s.pool[it->first] = std::move(it->second);
        it = s.healed.erase(it);
    }

    std::string missing;
    for (const OverlayKey key : wanted) {
        if (s.healed.count(key) != 0) continue;
        if (const auto pooled = s.pool.find(key); pooled != s.pool.end()) {
            s.healed[key] = std::move(pooled->second);
            ++s.installs;
            s.pool.erase(pooled);
            continue;
        }
        if (!s.active || !compile_wanted(key)) append_missing(&missing, key);
    }
    if (missing.empty()) return true;
    if (error != nullptr) {
        *error = "cannot make native here: " + missing;
        if (!s.active) *error += " (self-heal recompile is disabled)";
    }
    return false;
}

}  // namespace korvane
