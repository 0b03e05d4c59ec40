// Damage done to a valid file for the fuzz tests of its reader: bytes
// changed, runs cut or doubled, numbers made huge, values emptied, line ends
// and section brackets added where they do not belong. Fixed seeds make every
// run damage the same way.
#pragma once

#include <random>
#include <string>

namespace kvtest {

// `text` with one to six damages of the kinds above, picked by `rng`.
std::string mutated_text(const std::string& text, std::mt19937& rng);

}  // namespace kvtest
