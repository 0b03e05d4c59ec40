#include "tools/korvane_translate/body_writer.h"

namespace korvane::translate {

BodyWriter emitter_body_writer() {
    return [](const Function&, const std::vector<u8>&, u32, const std::unordered_map<u64, std::string>&,
              std::string*) { return false; };
}

}  // namespace korvane::translate
