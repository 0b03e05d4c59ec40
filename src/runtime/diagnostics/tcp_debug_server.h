// The debug server: a local TCP service through which an outside tool (a test
// harness, a tracing script) drives and inspects a running session. It
// listens on 127.0.0.1 only, serves one client at a time, and answers each
// request line with exactly one line holding one JSON object. It owns no
// machine state: everything it reads, writes or runs goes through a Context
// that the session fills with pointers into the machine, callbacks into its
// run loop and pointers to its counters.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "src/platform/sockets.h"
#include "src/platform/types.h"

struct ArmCpuState;
struct RuntimeTraceEntry;

namespace armv4t {
struct CPUState;
}  // namespace armv4t

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace korvane::debug {

class TcpDebugServer {
public:
    // What the commands reach. Pointers are not owned; any pointer or
    // callable may be empty, and each command checks what it needs. A server
    // running on a thread of its own gets a copy.
    struct Context {
        armv4t::CPUState* interp_cpu = nullptr;  // used only where `cpu` is null
        ArmCpuState* cpu = nullptr;              // the guest register file
        gba::GbaBus* bus = nullptr;
        gba::GbaPpu* ppu = nullptr;
        std::function<bool()> step;       // to the next frame boundary; false when it did not get there
        std::function<bool()> step_inst;  // one guest step
        std::function<bool(const std::string& path, std::string& error)> savestate_save;
        std::function<bool(const std::string& path, std::string& error)> savestate_load;
        std::function<u32(const std::string& path)> fp_save;  // records written
        std::function<u32(RuntimeTraceEntry* out, u32 max)> runtime_trace;  // newest records copied
        const u64* irq_entries = nullptr;
        const u64* swi_entries = nullptr;
        const u64* halt_steps = nullptr;
        const u64* vblank_irqs_raised = nullptr;
        const u64* steps = nullptr;
        const u64* cycles_elapsed = nullptr;
        const u32* last_step_cycles = nullptr;
        const u64* sync_frames = nullptr;
        std::function<std::string()> misses_query;  // one JSON object
        std::function<void()> resume;
        std::function<void()> pause;
        std::function<std::string()> run_status;  // one JSON object
        // Sets the host keys (KEYINPUT, ten bits, active low) on the thread
        // that runs the guest; when empty, the commands write the bus's I/O
        // unit themselves, which is only safe while nothing runs the guest.
        std::function<void(u16 keys)> set_keys;
        // Offered every request line first; true means it left the reply.
        std::function<bool(const std::string& line, std::string& reply)> extension_handler;
        // The server runs beside a frame loop that owns the machine: the
        // commands that change it (memory and key writes, frame runs, taking
        // sound frames) are refused, and the presentation screenshot answers
        // from the latched frame without rendering.
        bool observe_only = false;
    };

    // Longest partial line kept while waiting for its line feed.
    static constexpr size_t kMaxLineBytes = 0x40000;
    // A client that reads none of its replies for this long (the system's
    // buffers full, the reply not sent) is dropped, so the next client is
    // served; set before run.
    int stalled_client_ms = 10000;

    TcpDebugServer() = default;
    TcpDebugServer(const TcpDebugServer&) = delete;
    TcpDebugServer& operator=(const TcpDebugServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port, see bound_port) and
    // serves clients until "quit" or stop(): then true. False, with a line on
    // stderr, when the socket could not be set up. Blocks the calling thread
    // throughout; the object is not reused afterwards.
    bool run(int port, const Context& context);

    // From any thread, at any time (also before run starts or after it
    // returned): run returns true at once, without another reply; a client
    // being served sees its connection end.
    void stop();

    // The port run listens on; 0 until it listens.
    int bound_port() const { return bound_port_.load(); }

private:
    // Serves one client until it leaves; true when it asked the server to end.
    bool serve(platform::Socket client, const Context& context);
    // Clears a published handle (under the lock) and closes it.
    void retire(platform::Socket& field, platform::Socket handle);

    std::atomic<bool> stop_{false};
    std::atomic<int> bound_port_{0};
    // The published handles. stop() shuts them down under the lock; only run
    // closes them, after clearing them under the lock, so stop never touches
    // a handle number that was closed and may have been reused.
    std::mutex sockets_lock_;
    platform::Socket listener_ = platform::kNoSocket;
    platform::Socket client_ = platform::kNoSocket;
};

}  // namespace korvane::debug
