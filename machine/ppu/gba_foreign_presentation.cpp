/*
 * Keeps one borrowed pointer per picture kind: setters overwrite it unchecked, getters return it
 * as is, and overlay validation is a separate call.
 */
#include "machine/ppu/gba_foreign_presentation.h"

namespace gba {

namespace foreign_presentation_internal {

const u16* g_foreign_background = nullptr;
const GbaForeignObjFocusTransform* g_foreign_obj_focus = nullptr;
const GbaForeignScreenOverlay* g_foreign_screen_overlay = nullptr;

void set_background(const u16* pixels) { g_foreign_background = pixels; }
const u16* background() { return g_foreign_background; }
void set_obj_focus(const GbaForeignObjFocusTransform* record) { g_foreign_obj_focus = record; }
const GbaForeignObjFocusTransform* obj_focus() { return g_foreign_obj_focus; }
void set_screen_overlay(const GbaForeignScreenOverlay* record) { g_foreign_screen_overlay = record; }
const GbaForeignScreenOverlay* screen_overlay() { return g_foreign_screen_overlay; }

// Afterwards any_published() is false; passing null to one setter empties just that slot.
void clear() {
    g_foreign_background = nullptr;
    g_foreign_obj_focus = nullptr;
    g_foreign_screen_overlay = nullptr;
}

}  // namespace foreign_presentation_internal

bool usable_foreign_screen_overlay(const GbaForeignScreenOverlay* o) {
    // The null test comes first, so no field of a null record is read. With width 40, strides 40
    // to 64 pass and 39 fails. Position is not tested, so an off-screen overlay still passes.
    return o && o->version == 1 && o->colors && o->alpha && o->width >= 1 && o->width <= 64 &&
           o->height >= 1 && o->height <= 64 && o->stride >= o->width && o->stride <= 64 &&
           o->reserved0 == 0 && o->reserved1 == 0;
}

// The provider is neither stored nor called, so clearing has nothing to undo.
void publish_read_only_wide_bg_providers(WsBgXSpanProvider, bool) {}
void clear_read_only_wide_bg_providers() {}

}  // namespace gba
