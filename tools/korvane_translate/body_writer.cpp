#include "tools/korvane_translate/body_writer.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "src/armv4t/arm_codegen/function_body.h"

namespace korvane::translate {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Each body goes through the emitter's file writer into one scratch file and
// is read back, so that a write the emitter reports as incomplete refuses the
// translation. Translated functions take calls through dispatch, keep no
// mod entry checks and no native regions.
BodyWriter emitter_body_writer() {
    const auto scratch = std::shared_ptr<std::FILE>(std::tmpfile(), FileCloser{});
    return [scratch](const Function& fn, const std::vector<u8>& image, u32 base,
                     const std::unordered_map<u64, std::string>& names, std::string* body) {
        std::FILE* f = scratch.get();
        if (f == nullptr) return false;
        std::rewind(f);
        try {
            if (!emit_function_body(f, fn, image.data(), image.size(), base, names, nullptr, nullptr, false, true, true)) {
                return false;
            }
        } catch (const std::invalid_argument&) {
            return false;
        }
        const long length = std::ftell(f);
        if (length < 0 || std::fflush(f) != 0) return false;
        body->resize(static_cast<std::size_t>(length));
        std::rewind(f);
        return std::fread(body->data(), 1, body->size(), f) == body->size();
    };
}

TemplateBodyWriter emitter_template_writer() {
    return [](const Function& fn, const std::vector<u8>& image, u32 base, std::string* body) {
        static const std::unordered_map<u64, std::string> kNone;
        try {
            *body = emit_function_body_str(fn, image.data(), image.size(), base, kNone, nullptr, nullptr, true, false,
                                           true, true);
        } catch (const std::invalid_argument&) {
            return false;
        }
        return true;
    };
}

}  // namespace korvane::translate
