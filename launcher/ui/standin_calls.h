// The pages' parts that later work fills in draw nothing yet; each records
// its call here (with where it was asked to draw), so that the page layout
// can be checked before the parts exist.
#pragma once

#include <string>
#include <vector>

#include "launcher/ui/imgui_compat.h"

struct StandinCall {
    std::string name;    // the function called
    std::string window;  // the ImGui window it drew into
    ImVec2 cursor;       // the cursor's screen position
    float avail_width;   // the width available there
};

std::vector<StandinCall>& standin_calls();
void standin_record(const char* name);
