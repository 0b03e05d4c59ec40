// A test driver: the session runner with a launch record that carries a
// native mixer of its own, a recording stand-in that hooks the test sound
// driver's RAM routine (0x03000000 in runner_sound_driver), plays a constant
// pair and reports what it saw when the session sums up.
#include <cstdio>

#include "machine/audio/external_direct_source.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

namespace {

class RecordingMixer : public gba::ExternalDirectSource {
public:
    size_t hook_pcs(u32* out, size_t max) const override {
        if (max == 0) return 0;
        out[0] = 0x03000000;
        return 1;
    }
    void on_hook(u32 pc, bool thumb, const gba::MemView& memory) override {
        u32 pointer = 0;
        if (pc == 0x03000000 && !thumb && memory.u32(0x03007FF0, pointer) && pointer != 0) ++hooks_;
    }
    bool render(u32 rate_hz, float& a, float& b) override {
        if (rate_hz == 65536) ++renders_;
        a = 10;
        b = -10;
        return true;
    }
    void reset() override { ++resets_; }
    void log_summary(const char* tag) const override {
        std::fprintf(stderr, "recording mixer (%s): hooks %llu renders %llu resets %d\n", tag, hooks_, renders_,
                     resets_);
    }

private:
    unsigned long long hooks_ = 0, renders_ = 0;
    int resets_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    static RecordingMixer mixer;
    korvane::RunOptions record{};
    record.title = "Native mixer test driver";
    record.sound_source = &mixer;
    return korvane::run_game(argc, argv, record);
}
