// Recording fakes shared by the dispatch tests: the built-in tables, the
// overlay service and the miss path are replaced at link time
// (dispatch_fake.cpp), and every source of dispatch writes to one log.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace dispatch_fake {

// What ran, in order: "observer 08000200 T", "fn 08000204", "miss 08000201", ...
std::vector<std::string>& log();
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Answer of the fake overlay service for every address.
extern int overlay_answer;

}  // namespace dispatch_fake
