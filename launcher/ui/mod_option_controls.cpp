// One mod option as a control, and its write through the provider.
//
// Texts from the provider (labels, values, tokens) are drawn as text, never
// as an ImGui label or a format string, so a "##" or a "%" in them changes
// nothing but what is shown.
#include "launcher/ui/mod_option_controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_mod_text_path.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_option_rules.h"
#include "launcher/ui/mod_packages.h"
#include "launcher/ui/mod_page_text.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr std::size_t kValueSize = sizeof(RecompLauncherCModOption::value);
constexpr float kControlColumn = 260.0f;
constexpr float kWideRow = 490.0f;
constexpr float kShortLabel = 240.0f;
constexpr float kMaxControlWidth = 230.0f;
constexpr float kSlotWidth = 120.0f;
constexpr float kTooltipWrap = 420.0f;
constexpr float kMinTextField = 96.0f;

constexpr int64_t kSliderLimit = int64_t{1} << 62;           // ImGui's 64-bit slider range
constexpr int64_t kExactDouble = (int64_t{1} << 53) - 1;     // integers a double holds exactly


// An integer control's editor: the number being edited and the option text
// it was seeded from.
struct IntegerEdit {
    int64_t value = 0;
    std::string source;
    bool seeded = false;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

// The one text field being edited in the whole launcher and its buffer.
char s_text_edit[kValueSize];
ImGuiID s_text_edit_id = 0;

void opt_set_value(char* value, const char* text) { copy_whole_chars(value, kValueSize, text); }

// `text` centred on the last item, clipped to it.
void opt_caption(const char* text) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::RenderTextClipped(ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
                             ImVec2(max.x - style.FramePadding.x, max.y - style.FramePadding.y), text,
                             text + mod_whole_chars(text), nullptr, ImVec2(0.5f, 0.5f));
}

// `value` moved by `delta`, held at the ends of the 64-bit range.
int64_t opt_step(int64_t value, int64_t delta) {
    int64_t moved = 0;
    if (!__builtin_add_overflow(value, delta, &moved)) return moved;
    return delta > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool opt_is_audio_buffer(const char* package_id, const char* feature_id, const char* option_id) {
    return package_id != nullptr && feature_id != nullptr && std::strcmp(package_id, "psx.audio.low-latency") == 0 &&
           std::strcmp(feature_id, "low-latency-audio") == 0 && std::strcmp(option_id, "target_ms") == 0;
}

// A write of the browse path: through the feature or the package.
void opt_write_path(LauncherModel* model, const RecompLauncherCModProvider* provider, const char* package_id,
                    const char* feature_id, const char* option_id, const char* value) {
    if (launcher_mod_text_path_set(provider, package_id, feature_id, option_id, value)) {
        mod_bios_refresh(model);
    } else {
        mod_note_error(model);
    }
}

bool opt_toggle(const RecompLauncherCModOption& option, char* value) {
    bool on = std::strcmp(option.value, "true") == 0;
    const bool clicked = ImGui::Checkbox("##toggle", &on);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    korvane_launcher_ui::text_plain(tr(option.label));
    if (!clicked) return false;
    opt_set_value(value, on ? "true" : "false");
    return true;
}

bool opt_choice(const RecompLauncherCModProvider* p, const char* package_id, const char* feature_id,
                const RecompLauncherCModOption& option, char* value) {
    std::vector<RecompLauncherCModChoice> choices;
    for (int i = 0; i < option.choice_count; ++i) {
        RecompLauncherCModChoice choice{};
        const int got = feature_id != nullptr
                            ? (p->feature_choice_get != nullptr &&
                               p->feature_choice_get(p->user_data, package_id, feature_id, option.id, i, &choice))
                            : (p->choice_get != nullptr &&
                               p->choice_get(p->user_data, package_id, option.id, i, &choice));
        if (got != 0) choices.push_back(choice);
    }
    const char* preview = option.value;
    for (const RecompLauncherCModChoice& c : choices) {
        if (std::strcmp(c.value, option.value) == 0) {
            preview = c.label[0] != '\0' ? c.label : c.value;
            break;
        }
    }
    mod_option_control(option.label);
    bool changed = false;
    const bool open = ImGui::BeginCombo("##choice", preview);
    if (!open) return false;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const RecompLauncherCModChoice& c = choices[i];
        const bool current = std::strcmp(c.value, option.value) == 0;
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##pick", current)) {
            opt_set_value(value, c.value);
            changed = true;
        }
        if (current) ImGui::SetItemDefaultFocus();
        ImGui::RenderText(at, c.label, c.label + mod_whole_chars(c.label), false);
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return changed;
}

}  // namespace

float mod_option_control(const char* label) {
    const char* text = label != nullptr ? label : "";
    const bool beside = ImGui::GetContentRegionAvail().x >= kWideRow && ImGui::CalcTextSize(text).x <= kShortLabel;
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(tr(text));
    ImGui::PopTextWrapPos();
    if (beside) ImGui::SameLine(kControlColumn);
    float width = ImGui::GetContentRegionAvail().x;
    width = width < 1.0f ? 1.0f : width > kMaxControlWidth ? kMaxControlWidth : width;
    ImGui::SetNextItemWidth(width);
    return width;
}

bool draw_mod_integer_option(const RecompLauncherCModOption* option, char* value, bool audio_buffer) {
    const RecompLauncherCModOption& o = *option;
    mod_option_control(o.label);
    const int64_t current = mod_option_integer(o.value, o.min, o.max);

    if (audio_buffer && o.max == 180 && o.min == 20 && o.step == 5) {
        int ms = static_cast<int>(current);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
        std::snprintf(value, kValueSize, "%d", ms);
        return true;
    }

    IntegerEdit& edit = s_integer_edits[ImGui::GetID("##integer")];
    if (!edit.seeded || edit.source != o.value) edit = IntegerEdit{current, o.value, true};
    const int64_t step = o.step > 0 ? o.step : 1;

    bool changed = false;
    bool field = false;
    if (o.slider != 0 && o.display_scale <= 1 && o.min >= -kSliderLimit && o.max <= kSliderLimit - 1) {
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &edit.value, &o.min, &o.max, "%lld");
    } else if (o.slider != 0 && o.display_scale > 1 && o.min >= -kExactDouble && o.max <= kExactDouble) {
        const double scale = static_cast<double>(o.display_scale);
        double shown = static_cast<double>(edit.value) / scale;
        const double low = static_cast<double>(o.min) / scale;
        const double high = static_cast<double>(o.max) / scale;
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", mod_option_scale_decimals(o.display_scale));
        if (ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &low, &high, format,
                                ImGuiSliderFlags_AlwaysClamp)) {
            edit.value = static_cast<int64_t>(std::llround(shown * scale));
            changed = true;
        }
    } else {
        // The field and its step buttons, a frame-high square each.
        field = true;
        const ImGuiStyle& style = ImGui::GetStyle();
        const float button = ImGui::GetFrameHeight();
        const float field = ImGui::CalcItemWidth() - 2.0f * (button + style.ItemInnerSpacing.x);
        ImGui::SetNextItemWidth(field < 1.0f ? 1.0f : field);
        ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, nullptr, nullptr, "%lld");
        bool finished = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::PushButtonRepeat(true);
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        if (ImGui::Button("-", ImVec2(button, button))) {
            edit.value = opt_step(edit.value, -step);
            finished = true;
        }
        ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
        if (ImGui::Button("+", ImVec2(button, button))) {
            edit.value = opt_step(edit.value, step);
            finished = true;
        }
        ImGui::PopButtonRepeat();
        changed = finished;
    }

    // A slider reports every move; its value is taken when it is let go (or
    // moved by the keyboard without being held).
    const bool finished =
        field ? changed : (changed && !ImGui::IsItemActive()) || ImGui::IsItemDeactivatedAfterEdit();
    if (!finished) return false;
    edit.value = mod_option_snap(edit.value, o.min, o.max, step);
    std::snprintf(value, kValueSize, "%lld", static_cast<long long>(edit.value));
    edit.source = value;
    return true;
}

bool draw_mod_text_option(LauncherModel* model, const char* package_id, const char* feature_id,
                          const RecompLauncherCModOption* option, char* value) {
    const RecompLauncherCModOption& o = *option;
    const RecompLauncherCModProvider* provider = model != nullptr ? model->mod_provider : nullptr;
    const float control_width = mod_option_control(o.label);
    RecompLauncherCModTextPath registration{};
    const bool browse =
        recomp_launcher_get_mod_text_path_v1(provider, package_id, feature_id, o.id, &registration);

    const ImGuiID id = ImGui::GetID("##text");
    // A field that lost its edit without being drawn (its page was left)
    // is no longer the one being edited.
    if (s_text_edit_id == id && ImGui::GetActiveID() != id) s_text_edit_id = 0;
    if (s_text_edit_id != id) copy_whole_chars(s_text_edit, sizeof s_text_edit, o.value);

    const ImGuiStyle& style = ImGui::GetStyle();
    const char* browse_text = tr("Browse");
    const char* clear_text = tr("Clear");
    const float buttons = ImGui::CalcTextSize(browse_text).x + ImGui::CalcTextSize(clear_text).x +
                          4.0f * style.FramePadding.x + style.ItemSpacing.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool buttons_beside = browse && avail >= kMinTextField + buttons + style.ItemSpacing.x;
    if (buttons_beside) {
        float width = avail - buttons - style.ItemSpacing.x;
        width = width > control_width ? control_width : width < 1.0f ? 1.0f : width;
        ImGui::SetNextItemWidth(width);
    }

    bool changed = false;
    ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
    if (ImGui::IsItemActivated()) s_text_edit_id = id;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        opt_set_value(value, s_text_edit);
        changed = true;
    }
    if (ImGui::IsItemDeactivated()) s_text_edit_id = 0;
    if (!browse) return changed;

    if (buttons_beside) ImGui::SameLine();
    const bool browse_pressed = ImGui::Button(browse_text);
    const float clear_w = ImGui::CalcTextSize(clear_text).x + 2.0f * style.FramePadding.x;
    if (ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x - style.ItemSpacing.x >= clear_w) {
        ImGui::SameLine();
    }
    if (ImGui::Button(clear_text)) {
        value[0] = '\0';
        changed = true;
    }
    if (browse_pressed) {
        lyx_mod_text_browse(provider, package_id, feature_id, o.id, tr(o.label), model,
                            changed ? value : nullptr);
    }
    return changed;
}

void lyx_mod_text_browse(const RecompLauncherCModProvider* provider, const char* package_id, const char* feature_id,
                         const char* option_id, const char* title, LauncherModel* model, const char* pending) {
    RecompLauncherCModTextPath registration{};
    if (!recomp_launcher_get_mod_text_path_v1(provider, package_id, feature_id, option_id, &registration)) return;
    if (pending != nullptr) opt_write_path(model, provider, package_id, feature_id, option_id, pending);
    std::vector<std::string> patterns;
    for (int i = 0; i < registration.pattern_count && i < RECOMP_MOD_TEXT_PATH_PATTERNS; ++i) {
        patterns.emplace_back(registration.patterns[i]);
    }
    const std::string package = package_id;
    const std::string feature = feature_id != nullptr ? feature_id : "";
    const bool has_feature = feature_id != nullptr;
    const std::string option = option_id;
    ui_pick_file(model, title, std::move(patterns), registration.filter_label,
                 [model, provider, package, feature, has_feature, option](const char* path) {
                     if (path == nullptr || path[0] == '\0') return;
                     opt_write_path(model, provider, package.c_str(), has_feature ? feature.c_str() : nullptr,
                                    option.c_str(), path);
                 });
}

bool draw_mod_binding_option(const RecompLauncherCModOption* option, char* value) {
    const RecompLauncherCModOption& o = *option;
    ModBindingCapture& capture = s_mod_binding_capture;
    const int frame = ImGui::GetFrameCount();
    // A capture whose control was not drawn in the last frame has been left.
    if (capture.option_id != 0 && frame - capture.frame > 1) capture = ModBindingCapture{};

    ModBindingSlots slots = mod_binding_split(value);
    const int id = static_cast<int>(ImGui::GetID("##binding"));
    bool pending = false;
    if (id != 0 && capture.option_id == id) {
        capture.frame = frame;
        if (!capture.token.empty()) {
            slots[static_cast<std::size_t>(capture.slot)] = capture.token;
            capture = ModBindingCapture{};
            pending = true;
        }
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label, o.label + mod_whole_chars(o.label));
    ImGui::SameLine(kControlColumn);
    ImGui::PushID("##binding");
    for (int slot = 0; slot < 3; ++slot) {
        ImGui::PushID(slot);
        const bool capturing = capture.option_id == id && capture.slot == slot;
        const std::string caption =
            capturing ? std::string(tr("Press...")) : mod_binding_token_label(slots[std::size_t(slot)]);
        if (ImGui::Button("##slot", ImVec2(kSlotWidth, 0.0f))) {
            capture = ModBindingCapture{id, slot, frame, o.wheel_allowed != 0, ""};
        }
        opt_caption(caption.c_str());
        if (o.read_only == 0) {
            // A read-only option's slots neither rebind nor clear.
            char tip[512];
            std::snprintf(tip, sizeof tip, tr("%s\nClick to rebind; right-click to clear. Escape cancels.%s"),
                          caption.c_str(), o.wheel_allowed != 0 ? tr(" Wheel input is allowed.") : "");
            item_tooltip(tip);
        }
        if (!capturing && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            slots[std::size_t(slot)] = "none";
            pending = true;
        }
        ImGui::SameLine();
        ImGui::PopID();
    }
    ImGui::PopID();
    if (ImGui::SmallButton(tr("Reset"))) {
        capture = ModBindingCapture{};
        opt_set_value(value, o.default_value);
        return true;
    }
    if (!pending) return false;
    opt_set_value(value, mod_binding_join(slots).c_str());
    return true;
}

bool draw_mod_option_row(LauncherModel* model, const char* package_id, const char* feature_id,
                         const RecompLauncherCModOption* option, char* value) {
    const RecompLauncherCModOption& o = *option;
    const RecompLauncherCModProvider* p = model->mod_provider;
    opt_set_value(value, o.value);
    const bool read_only = o.read_only != 0;
    ImGui::BeginDisabled(read_only);
    ImGui::BeginGroup();
    bool changed = false;
    switch (o.type) {
        case RECOMP_MOD_OPTION_BOOL: changed = opt_toggle(o, value); break;
        case RECOMP_MOD_OPTION_CHOICE: changed = opt_choice(p, package_id, feature_id, o, value); break;
        case RECOMP_MOD_OPTION_BINDING: changed = draw_mod_binding_option(option, value); break;
        case RECOMP_MOD_OPTION_TEXT: changed = draw_mod_text_option(model, package_id, feature_id, option, value); break;
        default:
            changed = draw_mod_integer_option(option, value, opt_is_audio_buffer(package_id, feature_id, o.id));
            break;
    }
    ImGui::EndGroup();
    ImGui::EndDisabled();
    if (o.description[0] != '\0') item_tooltip(tr(o.description), kTooltipWrap);
    return changed && !read_only;
}

void draw_mod_feature_option(LauncherModel* model, const RecompLauncherCModFeature* feature,
                             const RecompLauncherCModOption* option) {
    if (model == nullptr || model->mod_provider == nullptr || feature == nullptr || option == nullptr) return;
    ImGui::PushID(option->id);
    char value[kValueSize];
    if (draw_mod_option_row(model, feature->package_id, feature->id, option, value)) {
        const RecompLauncherCModProvider* p = model->mod_provider;
        if (p->feature_set_option == nullptr ||
            p->feature_set_option(p->user_data, feature->package_id, feature->id, option->id, value) == 0) {
            mod_note_error(model);
        }
        mod_bios_refresh(model);
    }
    ImGui::PopID();
}
