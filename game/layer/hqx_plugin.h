// The trusted plug-in "sunvault.presentation.hqx": a mod feature that claims
// it switches the window's HQx pixel smoothing on at the scale its package's
// option "scale" names ("hq3x", "hq4x"; anything else, or no value, is hq2x).
// Its reset callback switches smoothing off at every activation pass, so it
// stays off unless a selected feature turns it on. Both register before main.
#pragma once

namespace sunvault {

// Sets the scale from the committed option; true when the scale was taken.
bool activate_hqx();
// Switches smoothing off; true when the scale was taken.
bool reset_hqx();

}  // namespace sunvault
