#include "tests/support/text_mutations.h"

#include <cctype>
#include <iterator>

namespace kvtest {

std::string mutated_text(const std::string& text, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static const char* const kPieces[] = {
        "18446744073709551616", "-9223372036854775809", "99999999999999999999999", "0x", "-", "1e999", "nan",
        "=", "==", "[", "]", "[]", "[mapping.", "\"", "\"\"", "\\", "#", ";", "\r", "\n", "\n\n", "\t",
    };
    std::string out = text;
    const size_t changes = 1 + pick(6);
    for (size_t c = 0; c < changes; ++c) {
        const size_t at = pick(out.size() + 1);
        switch (pick(9)) {
            case 0:
                if (at < out.size()) out[at] = static_cast<char>(pick(256));
                break;
            case 1: out.erase(at, 1 + pick(24)); break;
            case 2: {
                // A run doubled, so a line or a section appears twice.
                const size_t length = 1 + pick(60);
                out.insert(at, out.substr(at, length));
                break;
            }
            case 3: {
                size_t end = at;
                while (end < out.size() && std::isalnum(static_cast<unsigned char>(out[end]))) ++end;
                out.replace(at, end - at, kPieces[pick(3)]);
                break;
            }
            case 4: {
                // A value emptied: everything after the next "=" to its line end.
                const size_t equals = out.find('=', at);
                if (equals == std::string::npos) break;
                const size_t end = out.find('\n', equals);
                out.erase(equals + 1, (end == std::string::npos ? out.size() : end) - equals - 1);
                break;
            }
            case 5: out.insert(at, kPieces[pick(std::size(kPieces))]); break;
            case 6: out.insert(at, std::string(1 + pick(3000), static_cast<char>('a' + pick(26)))); break;
            case 7: out.insert(at, 1, '\0'); break;
            default: out.resize(at); break;
        }
    }
    return out;
}

}  // namespace kvtest
