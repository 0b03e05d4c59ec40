// The view size of a session and everything that depends on it: the picture
// processor's margins, the window's surface and margins, the touch model,
// the option record's view width, the game's hooks and the native frame
// buffer. Also the view the settings menu's view mode and, in resize-driven
// mode, the window's drawable ask for. Main thread only.
#pragma once

#include "src/platform/types.h"
#include "src/runtime/mods/run_options.h"

namespace gba {
class GbaPpu;
}  // namespace gba

namespace korvane {

struct SessionState;

// The largest view a request may ask for.
inline constexpr u32 kMaxViewWidth = 1280;
inline constexpr u32 kMaxViewHeight = 864;

// A request whose totals are the native picture plus its margins, within the
// largest view.
bool view_geometry_consistent(const ViewGeometry& g);

// Margins split around the native picture: left and top take the smaller half.
ViewGeometry centred_view(u32 width, u32 height);

// The view of the fixed view modes: 240 wide in mode 0; in mode 1 the game's
// fixed-view maximum, at most 284.
ViewGeometry fixed_view_request(int view_mode, u16 fixed_max_width);

// What the resize-driven view asks for a drawable of dw x dh pixels.
struct ResizeViewInputs {
    int drawable_width = 0;
    int drawable_height = 0;
    u16 max_width = 0;   // the game's resize-view maxima
    u16 max_height = 0;
    bool density = false;  // size by physical density, else by aspect
    double density_factor = 0.0;
    double px_per_mm = 0.0;
    double zoom = 1.0;
};
ViewGeometry resize_view_request(const ResizeViewInputs& in);

// Applies `g` (after the game's view-geometry hook) to every party that
// depends on the view. False, with nothing changed, for an inconsistent
// request, for one with the current totals, and when the open window cannot
// take the new surface. The window and the frame buffer are sized from the
// margins the picture processor holds after clamping.
bool session_view_geometry(SessionState& session, ViewGeometry g);

// Turns a pending view-mode change and, in resize-driven mode, the window's
// drawable into a request and applies it. True when the view changed.
bool session_resize_driven_view(SessionState& session);

// The touch presentation used while no window lays out the picture: the view
// at four times its size from the origin, 16 pixels per millimetre.
void session_default_touch_presentation(const gba::GbaPpu& ppu);

}  // namespace korvane
