// The launcher profile as options of the session's command line: the session
// runner reads no profile, so the pre-boot appends the profile's settings it
// was not already given.
#pragma once

#include <string>
#include <vector>

namespace korvane {
struct RunOptions;
}  // namespace korvane

namespace korvane_seam {

struct SeamConfig;

// Appends to `args` (the program name first) the options of `config` that the
// game's launch record offers, in a fixed order, leaving out every option
// whose name `args` already holds ("--scale 2" and "--scale=2" both name
// "--scale"); an option left out takes its value with it.
void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& config,
                              const korvane::RunOptions& options);

}  // namespace korvane_seam
