// Process-wide hooks of the widened view. Another part of the program (the
// wide-view sidecar, the snapshot reader, the session runner) installs them;
// the wide compositor reads them on every line. The defaults are the state a
// session starts in: no provider, every flag 0, both layer masks 15 and no
// native-view override.
#pragma once

#include "src/platform/types.h"

using WsTilemapProvider = int (*)(unsigned layer, int x, int line, u16* entry);
using WsBgXyProvider = int (*)(unsigned layer, int x, int line, int* src_x, int* src_line);
using WsBgXProvider = int (*)(unsigned layer, unsigned column, int line, int* src_x);
using WsWindowXProvider = int (*)(int x, int line, int* window_x);
using WsObjWindowXProvider = int (*)(int x, int line, int* mask_x);
using WsObjAttrXProvider = int (*)(unsigned index, u16 attr0, u16 attr1, u16 attr2, int* x);
using WsObjXProvider = int (*)(int raw_x, int* x);
using WsObjAttrYProvider = int (*)(unsigned index, u16 attr0, u16 attr1, u16 attr2, int* y);
using WsObjXPeriodProvider = int (*)(unsigned index, u16 attr0, u16 attr1, u16 attr2);
// One record of the margin-sprite provider's array, for native x = start_x
// + its index; read as this struct (6 bytes, little-endian colour).
struct WsObjMarginRecord {
    i16 colour;       // BGR555; negative = no pixel
    u8 priority;      // 0..3
    u8 order;         // low 7 bits: the OAM-like order among equal priorities
    u8 first_target;  // non-zero: a first blend target
};
using WsObjMarginProvider = const u8* (*)(int line, int* start_x, int* count);
using WsAffineFilterProvider = int (*)(unsigned layer, int line);
using WsUiPixelProvider = int (*)(int x, int line, u16* colour);

extern WsTilemapProvider g_ws_tilemap_provider;
extern WsBgXyProvider g_ws_bg_xy_provider;
extern int g_ws_bg_xy_provider_layers;
extern WsBgXProvider g_ws_bg_x_provider;
extern int g_ws_bg_x_provider_layers;
extern WsWindowXProvider g_ws_window_x_provider;
extern WsObjWindowXProvider g_ws_obj_window_x_provider;
extern WsObjAttrXProvider g_ws_obj_attr_x_provider;
extern WsObjXProvider g_ws_obj_x_provider;
extern WsObjAttrYProvider g_ws_obj_attr_y_provider;
extern WsObjXPeriodProvider g_ws_obj_x_period_provider;
extern WsObjMarginProvider g_ws_obj_margin_provider;
extern int g_ws_obj_native_clip;
extern WsAffineFilterProvider g_ws_affine_filter_provider;
extern int g_ws_affine_filter_enabled;
extern WsUiPixelProvider g_ws_ui_pixel_provider;
extern int g_ws_authored_margin_layers;
extern int g_ws_pillarbox;
extern int g_ws_pillarbox_left;
extern int g_ws_pillarbox_right;
extern int g_ws_native_view_left;
