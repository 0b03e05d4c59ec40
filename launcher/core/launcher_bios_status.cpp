#include "launcher/core/launcher_bios_status.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "src/runtime/mods/text_cells.h"

namespace {

constexpr const char kNotCompiledIn[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// The absolute, lexically normal form of `path`; the text itself when that
// cannot be worked out or does not fit a path cell.
std::string full_path(const char* path) {
    if (!is_set(path)) return std::string();
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    return ec || full.size() > 511 ? std::string(path) : full;
}

void set_bios_path(LauncherModel* m, const std::string& path) {
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, path.c_str());
}

bool disc_profile(const LauncherModel* m) { return m->profile != nullptr && m->profile->uses_discs == 1; }

bool disc_refused(const LauncherModel* m) { return m->disc_info.status == 0 || m->disc_info.status == 3; }

bool size_known(const LauncherModel* m) { return std::strcmp(m->rom_size_text, "--") != 0 && m->rom_size_text[0] != '\0'; }

bool can_prepare_disc(const LauncherModel* m) {
    return m->prepare_disc_fn != nullptr || m->prepare_disc_progress_fn != nullptr;
}

int disc_set_size(const LauncherModel* m) {
    if (m->discs == nullptr) return 0;
    return m->disc_count < 0 ? 0 : (m->disc_count > 8 ? 8 : m->disc_count);
}

bool every_disc_ready(const LauncherModel* m) {
    const int discs = disc_set_size(m);
    return discs < 2 || launcher_model_discs_ready_count(m) == discs;
}

// Step 5 of a request: the candidate becomes the BIOS.
void accept_bios(LauncherModel* m, const std::string& candidate) {
    set_bios_path(m, candidate);
    m->bios_pending_path[0] = '\0';
    m->bios_regen_pending = 0;
    m->bios_previous_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

void reopen_setup_at(LauncherModel* m, int step) {
    m->setup_open = 1;
    m->setup_step = step;
    m->bios_confirm_from_setup = 0;
}

// The regeneration the confirmation, the play prompt and the setup wizard
// start: a BIOS job, else the build-tools step, else a disc preparation.
void start_bios_regen(LauncherModel* m) {
    if (m->setup_offered == 0) {
        lm_abandon_bios_regen(m);
        m->bios_confirm_from_setup = 0;
        return;
    }
    const bool from_setup = m->bios_confirm_from_setup != 0;
    m->setup_open = 0;
    m->bios_confirm_open = 0;
    m->bios_play_prompt_open = 0;
    if (launcher_model_bios_prepare_available(m) && is_set(m->settings.bios_path)) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_required != 0) {
        if (m->toolchain_ready_fn != nullptr && m->toolchain_ready_fn() != 0) m->toolchain_ready = 1;
        if (m->toolchain_ready == 0) {
            if (from_setup || m->setup_requires_build != 0) {
                reopen_setup_at(m, 0);
            } else if (m->bios_regen_pending != 0) {
                lm_abandon_bios_regen(m);
            }
            return;
        }
    }
    if (m->rom_selected != 0 && can_prepare_disc(m)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // Nothing can prepare it here: the wizard (closed above) opens at its BIOS
    // and disc step.
    lm_abandon_bios_regen(m);
    reopen_setup_at(m, 1);
}

}  // namespace

extern "C" void lm_abandon_bios_regen(LauncherModel* m) {
    if (m == nullptr || m->bios_regen_pending == 0) return;
    const std::string previous = m->bios_previous_path;
    set_bios_path(m, previous);
    m->bios_pending_path[0] = '\0';
    m->bios_regen_pending = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

extern "C" void lm_finish_bios_regen(LauncherModel* m) {
    if (m == nullptr || m->bios_regen_pending == 0) return;
    m->bios_pending_path[0] = '\0';
    m->bios_regen_pending = 0;
    lm_persist_setup_sidecars(m);
}

extern "C" void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    set_bios_path(m, full_path(path));
    m->bios_pending_path[0] = '\0';
    m->bios_regen_pending = 0;
    m->bios_previous_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

extern "C" void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    const std::string candidate = full_path(path);
    const std::string current = full_path(m->settings.bios_path);
    // Two names that differ in letter case are two files here.
    if (candidate == current) return;

    RecompLauncherCBiosVerify verdict{};
    int answer = 1;
    if (m->bios_verify_ex_fn != nullptr) {
        answer = m->bios_verify_ex_fn(m->bios_verify_user, candidate.c_str(), m->rom_selected != 0 ? m->rom_path : "",
                                      &verdict);
    } else if (m->bios_verify_fn != nullptr) {
        answer = m->bios_verify_fn(candidate.c_str(), &verdict);
    } else {
        accept_bios(m, candidate);
        return;
    }
    if (answer == 0) {
        verdict = RecompLauncherCBiosVerify{};
        verdict.needs_regen = !candidate.empty();
        safe_copy(verdict.message, sizeof verdict.message, "BIOS verification failed.");
    }
    verdict.message[sizeof verdict.message - 1] = '\0';
    if (candidate.empty() || (verdict.ok != 0 && verdict.needs_regen == 0)) {
        accept_bios(m, candidate);
        return;
    }
    if (verdict.needs_regen != 0) {
        safe_copy(m->bios_pending_path, sizeof m->bios_pending_path, candidate.c_str());
        const char* message = verdict.message[0] != '\0' ? verdict.message : kNotCompiledIn;
        safe_copy(m->bios_message, sizeof m->bios_message, message);
        if (m->setup_open == 0) {
            m->bios_confirm_open = 1;
            return;
        }
        if (m->bios_regen_pending == 0) {
            safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
        }
        set_bios_path(m, candidate);
        m->bios_regen_pending = 1;
        const std::string kept = message;
        launcher_model_refresh_bios_status(m);
        if (m->bios_message[0] == '\0') safe_copy(m->bios_message, sizeof m->bios_message, kept.c_str());
        return;
    }
    safe_copy(m->bios_message, sizeof m->bios_message,
              verdict.message[0] != '\0' ? verdict.message : "That file is not a usable BIOS.");
    m->bios_rejected = 1;
}

extern "C" void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (m == nullptr) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_confirm_from_setup != 0) {
        m->bios_confirm_from_setup = 0;
        m->setup_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

extern "C" void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (m == nullptr || m->job_running != 0) return;
    m->bios_confirm_open = 0;
    safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    const std::string pending = m->bios_pending_path;
    set_bios_path(m, pending);
    m->bios_regen_pending = 1;
    launcher_model_refresh_bios_status(m);
    if (m->job_running == 0) start_bios_regen(m);
}

extern "C" void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m != nullptr) m->bios_play_prompt_open = 1;
}

extern "C" void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m != nullptr) m->bios_play_prompt_open = 0;
}

extern "C" void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (m == nullptr) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

extern "C" void launcher_model_bios_play_generate(LauncherModel* m) {
    if (m == nullptr || m->job_running != 0) return;
    m->bios_play_prompt_open = 0;
    start_bios_regen(m);
}

extern "C" bool launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (m == nullptr || m->bios_required == 0 || m->job_running != 0) return false;
    if (m->rom_selected == 0 || !size_known(m)) return false;
    if (disc_profile(m) && disc_refused(m)) return false;
    if (!is_set(m->settings.bios_path)) return false;
    // A cartridge's refused BIOS has nothing to regenerate: PLAY stays
    // disabled and says the way out instead of raising the prompt.
    if (!disc_profile(m) && m->bios_needs_regen == 0) return false;
    return m->bios_needs_regen != 0 || (!is_set(m->bios_name) && m->bios_ok == 0);
}

extern "C" bool launcher_model_bios_prepare_available(const LauncherModel* m) {
    return m != nullptr && m->setup_offered != 0 && m->bios_prepare_fn != nullptr;
}

extern "C" const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return m != nullptr && is_set(m->bios_prepare_title) ? m->bios_prepare_title : "Prepare this BIOS";
}

extern "C" const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return m != nullptr && is_set(m->bios_prepare_note)
               ? m->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                 "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

extern "C" const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return m != nullptr && is_set(m->bios_prepare_button) ? m->bios_prepare_button : "Prepare BIOS";
}

extern "C" bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m != nullptr && m->setup_offered != 0 && m->setup_requires_build == 0 && can_prepare_disc(m);
}

extern "C" bool launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    return m != nullptr && m->setup_offered != 0 && m->bios_required != 0 && is_set(m->settings.bios_path) &&
           m->bios_needs_regen != 0;
}

extern "C" const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running != 0) return "Wait for the current job to finish";
    if (launcher_model_bios_prepare_available(m)) return nullptr;
    if (!can_prepare_disc(m)) return "Generate is unavailable (project/SDK not found)";
    if (m->rom_selected == 0 || !size_known(m)) return "Select a disc image first";
    if (!every_disc_ready(m)) return "Locate every disc of the set first";
    if (disc_profile(m) && disc_refused(m)) return "Disc image not accepted";
    return nullptr;
}

extern "C" bool launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && launcher_model_setup_bios_regen_blocker(m) == nullptr;
}

extern "C" void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    if (m->setup_open != 0) m->bios_confirm_from_setup = 1;
    if (m->job_running == 0) start_bios_regen(m);
}

extern "C" bool launcher_model_can_launch(const LauncherModel* m) {
    if (m == nullptr || m->rom_selected == 0 || !size_known(m)) return false;
    if (m->rom_patch_offered != 0 && m->settings.rom_patch_enabled != 0 && m->settings.rom_patch_path[0] == '\0') {
        return false;
    }
    if (disc_profile(m)) {
        if (disc_refused(m)) return false;
    } else if (launcher_model_rom_has_fingerprint(m) && m->rom_verdict != LAUNCHER_ROM_VERIFIED) {
        return false;
    } else if (!launcher_model_rom_has_fingerprint(m) && is_set(m->rom_unverifiable_note)) {
        return false;
    }
    if (m->bios_required != 0 && m->bios_ok == 0) return false;
    return m->job_running == 0;
}

extern "C" bool launcher_model_can_finish_setup(const LauncherModel* m) {
    if (m == nullptr || m->job_running != 0 || m->rom_selected == 0 || m->rom_path[0] == '\0') return false;
    if (m->bios_required != 0 && m->bios_ok == 0) return false;
    if (!every_disc_ready(m)) return false;
    if (m->setup_requires_build != 0 && m->setup_media_ready == 0) return false;
    if (disc_profile(m)) {
        if (disc_refused(m)) return false;
        if (m->netplay_enabled != 0 && m->disc_info.netplay_ok == 0) return false;
    }
    return true;
}

extern "C" void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_open = 0;
    m->job_detail[0] = '\0';
    m->status_text[0] = '\0';
}

extern "C" bool launcher_model_can_open_mods(const LauncherModel* m) {
    if (m == nullptr || m->no_commit != 0 || m->job_running != 0) return false;
    if (!disc_profile(m)) return true;
    return m->rom_selected != 0 && m->rom_path[0] != '\0' && m->disc_info.status == 1;
}

extern "C" bool launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (m == nullptr || m->netplay_enabled == 0) return false;
    if (!disc_profile(m)) return true;
    return m->rom_selected != 0 && m->disc_info.status == 1 && m->disc_info.netplay_ok != 0 &&
           m->disc_info.disc_hash[0] != '\0';
}
