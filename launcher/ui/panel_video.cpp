// The display panel, until it is built: nothing, and the test of its
// optional rows from what the model offers.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void panel_video_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_video_draw"); }

bool display_panel_is_tall(const LauncherModel* m) {
    return m->renderer_offered || m->supersampling_offered || m->automatic_quality_offered || m->screen_kind_offered ||
           m->scanlines_offered || m->fmv_filter_offered || m->rewind_offered || m->aspect_labels_offered ||
           m->adaptive_view_offered || m->texture_filter_offered || m->frame_interp_offered || m->vsync_offered ||
           m->display_layout_count > 0 || m->integer_scale_offered || m->hdpack_offered || m->widescreen_offered;
}
