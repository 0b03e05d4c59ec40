/*
 * Defines the one shared copy of each hook the header declares extern; the constant initialisers
 * put the defaults in place before any dynamic initialiser runs.
 */
#include "machine/ppu/gba_wide_view_hooks.h"

WsTilemapProvider g_ws_tilemap_provider = nullptr;
WsBgXyProvider g_ws_bg_xy_provider = nullptr;
// A layer mask: 15 is binary 1111, one bit for each of the four background layers.
int g_ws_bg_xy_provider_layers = 15;
WsBgXProvider g_ws_bg_x_provider = nullptr;
int g_ws_bg_x_provider_layers = 15;
WsWindowXProvider g_ws_window_x_provider = nullptr;
WsObjWindowXProvider g_ws_obj_window_x_provider = nullptr;
WsObjAttrXProvider g_ws_obj_attr_x_provider = nullptr;
WsObjXProvider g_ws_obj_x_provider = nullptr;
WsObjAttrYProvider g_ws_obj_attr_y_provider = nullptr;
WsObjXPeriodProvider g_ws_obj_x_period_provider = nullptr;
WsObjMarginProvider g_ws_obj_margin_provider = nullptr;
int g_ws_obj_native_clip = 0;
WsAffineFilterProvider g_ws_affine_filter_provider = nullptr;
int g_ws_affine_filter_enabled = 0;
WsUiPixelProvider g_ws_ui_pixel_provider = nullptr;
int g_ws_authored_margin_layers = 0;
int g_ws_pillarbox = 0;
int g_ws_pillarbox_left = 0;
int g_ws_pillarbox_right = 0;
// The unset state is -1 because 0 is itself a valid column.
int g_ws_native_view_left = -1;
