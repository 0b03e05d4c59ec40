#include "src/armv4t/miss/self_heal.h"

#include <atomic>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/runtime/core/symbol_lookup.h"
#include "src/runtime/core/overlay_requests.h"
#include "src/platform/log.h"

namespace {

std::string g_prog_title;
std::string g_prog_code;
std::string g_prog_sha1;
std::string g_persist_frag;
std::string g_persist_cov;

bool handler_installed = false;
using SignalHandler = void (*)(int);
SignalHandler g_prev_sigabrt = SIG_DFL;
volatile std::sig_atomic_t g_in_abort_flush = 0;

std::atomic<u64> sequence{0};

constexpr u32 kClusterGap = 128;
constexpr u64 kClusterMinimum = 3;

const char* mode_name(u8 thumb) { return thumb ? "thumb" : "arm"; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const u8 c = static_cast<u8>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<u8>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// A JSON string body: quotes, backslashes and control characters escaped;
// text that is not UTF-8 (a raw cartridge title) has every byte above 0x7F
// written as its own code point so the document stays valid.
std::string json_escape(const std::string& s) {
    const bool utf8 = valid_utf8(s);
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const u8 c = static_cast<u8>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
                    out += format("\\u%04x", c);
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

// Text for a TOML comment line: line breaks removed; "(unknown)" when empty.
std::string comment_text(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c != '\n' && c != '\r') out += c;
    }
    return out.empty() ? "(unknown)" : out;
}

struct Counters {
    u64 healed = 0, native_calls = 0, inflight = 0, failed = 0;
    u64 distinct = 0, interpreted = 0;
    bool not_static() const { return distinct != 0 || interpreted != 0 || healed != 0; }
};

Counters read_counters() {
    Counters c;
    korvane::overlay_counters(&c.healed, &c.native_calls, &c.inflight, &c.failed);
    c.distinct = g_misses.size();
    c.interpreted = g_interp_insns;
    return c;
}

size_t flagged_runs(const std::vector<korvane::SelfHealCluster>& runs) {
    size_t n = 0;
    for (const auto& r : runs) n += r.jump_table_candidate ? 1 : 0;
    return n;
}

// The run flag of every miss, by index into the sorted list.
std::vector<bool> run_flags(const std::vector<korvane::SelfHealCluster>& runs, size_t count) {
    std::vector<bool> flags(count, false);
    for (const auto& r : runs) {
        for (u64 i = r.first; i < r.end; ++i) flags[i] = r.jump_table_candidate;
    }
    return flags;
}

const char* const kFragmentHeader =
    "# recomp_master_misses.toml.frag \u2014 AUTO-GENERATED proposal.\n"
    "# These guest PCs were reached by runtime_dispatch with no generated\n"
    "# function and were bridged through the interpreter this session.\n"
    "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
    "# config; this file is NEVER auto-merged (PRINCIPLES.md \"Never\n"
    "# auto-write game.toml\").\n"
    "#\n"
    "# Proposal shapes:\n"
    "#   [[extra_func]]  \u2014 a standalone missed function entry.\n"
    "#   [[jump_table]]  \u2014 flagged in a comment when a tight run of\n"
    "#       consecutive same-mode misses looks like a computed-jump\n"
    "#       switch's case targets. Sizing the table covers the whole\n"
    "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
    "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
    "# game's game.toml.\n";

std::string fragment_text() {
    const auto misses = sorted_misses();
    const auto runs = korvane::self_heal_cluster_misses(misses, kClusterGap, kClusterMinimum);
    std::string text = kFragmentHeader;
    text += "#\n# game:  " + comment_text(g_prog_title) + "\n# code:  " + comment_text(g_prog_code) +
            "\n# sha1:  " + comment_text(g_prog_sha1) + "\n\n";
    for (const auto& run : runs) {
        const size_t length = run.end - run.first;
        if (run.jump_table_candidate) {
            text += format(
                "# \u2500\u2500 JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] "
                "\u2500\u2500\n# Likely the case targets of a computed-jump switch the finder\n# could not "
                "size. PREFER one sized [[jump_table]] over the %zu\n# [[extra_func]] below: find the abs32 "
                "table base (the\n# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n# add "
                "`[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" "
                "entries_mode=\"auto\"`.\n",
                length, mode_name(misses[run.first].thumb), misses[run.first].pc, misses[run.end - 1].pc,
                length);
        }
        for (u64 i = run.first; i < run.end; ++i) {
            text += format(
                "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; "
                "bridged x%llu%s\"\n\n",
                misses[i].pc, mode_name(misses[i].thumb), static_cast<unsigned long long>(misses[i].count),
                run.jump_table_candidate ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])"
                                         : "");
        }
    }
    return text;
}

std::string json_document(const char* phase) {
    const Counters c = read_counters();
    const auto misses = sorted_misses();
    const auto runs = korvane::self_heal_cluster_misses(misses, kClusterGap, kClusterMinimum);
    const auto flags = run_flags(runs, misses.size());
    std::string doc = "{\"ok\":true,\"program\":\"" + json_escape(g_prog_title) + "\",\"code\":\"" +
                      json_escape(g_prog_code) + "\",\"sha1\":\"" + json_escape(g_prog_sha1) + "\"";
    doc += format(
        ",\"coverage\":\"%s\",\"enabled\":%s,\"distinct_misses\":%llu,\"interpreted_insns\":%llu,"
        "\"healed_native\":%llu,\"native_calls\":%llu,\"inflight\":%llu,\"failed\":%llu,"
        "\"jump_table_candidate_regions\":%zu,",
        c.not_static() ? "NOT_STATIC" : "FULLY_STATIC", korvane::overlay_was_enabled() ? "true" : "false",
        static_cast<unsigned long long>(c.distinct), static_cast<unsigned long long>(c.interpreted),
        static_cast<unsigned long long>(c.healed), static_cast<unsigned long long>(c.native_calls),
        static_cast<unsigned long long>(c.inflight), static_cast<unsigned long long>(c.failed),
        flagged_runs(runs));
    if (phase != nullptr) doc += "\"phase\":\"" + json_escape(phase) + "\",";
    doc += "\"misses\":[";
    for (size_t i = 0; i < misses.size(); ++i) {
        u64 calls = 0;
        const bool healed = korvane::overlay_query(misses[i].pc, misses[i].thumb != 0, &calls);
        doc += format(
            "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,\"native_calls\":%llu,"
            "\"jump_table_candidate\":%s}",
            i == 0 ? "" : ",", misses[i].pc, mode_name(misses[i].thumb),
            static_cast<unsigned long long>(misses[i].count), healed ? "true" : "false",
            static_cast<unsigned long long>(healed ? calls : 0), flags[i] ? "true" : "false");
    }
    doc += "]}";
    return doc;
}

// Writes through "<target>.<pid>.<sequence>.tmp", renamed over the target;
// a failure leaves the target as it was and removes the temporary file.
bool write_file_atomically(const std::string& target, const std::string& text, const char* label) {
    const std::string temporary = target + "." + std::to_string(korvane::platform::current_pid()) + "." +
                                  std::to_string(sequence.fetch_add(1)) + ".tmp";
    std::FILE* probe = std::fopen(temporary.c_str(), "wb");
    if (probe == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kError,
                                    "could not open %s for the %s\n", temporary.c_str(), label);
        return false;
    }
    std::fclose(probe);
    std::string error;
    if (!korvane::platform::write_file_synced(temporary, text.data(), text.size(), &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kError,
                                    "could not write %s for the %s%s%s\n", target.c_str(), label, "", "");
        std::remove(temporary.c_str());
        return false;
    }
    if (!korvane::platform::rename_replacing(temporary, target, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kError,
                                    "could not write %s for the %s%s%s\n", target.c_str(), label, ": ", error.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Passes the abort signal on to the handler that was there before. Only
// async-signal-safe work happens here: the fatal stops write the outputs in
// normal context before they abort.
extern "C" void persist_on_sigabrt(int sig) {
    g_in_abort_flush = 1;
    std::signal(SIGABRT, g_prev_sigabrt);
    std::raise(sig);
}

}  // namespace

namespace korvane {

void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
    g_prog_title = title != nullptr ? title : "";
    g_prog_code = code != nullptr ? code : "";
    g_prog_sha1 = sha1 != nullptr ? sha1 : "";
}

void self_heal_set_persist_paths(const char* fragment_path, const char* json_path) {
    g_persist_frag = fragment_path != nullptr ? fragment_path : "";
    g_persist_cov = json_path != nullptr ? json_path : "";
    if (!handler_installed) {
        handler_installed = true;
        const SignalHandler previous = std::signal(SIGABRT, persist_on_sigabrt);
        g_prev_sigabrt = previous == SIG_ERR ? SIG_DFL : previous;
    }
    self_heal_persist("running");
}

void self_heal_persist(const char* state) {
    if (!g_persist_frag.empty()) write_file_atomically(g_persist_frag, fragment_text(), "miss proposal");
    if (!g_persist_cov.empty()) {
        write_file_atomically(g_persist_cov, json_document(state != nullptr ? state : "") + "\n",
                              "coverage summary");
    }
}

void self_heal_flush_before_abort() {
    if (!handler_installed || g_in_abort_flush) return;
    g_in_abort_flush = 1;
    self_heal_persist("abort");
}

void self_heal_write_report(const char* fragment_path) {
    const Counters c = read_counters();
    if (!c.not_static()) {
        std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
        std::fflush(stdout);
        return;
    }
    const auto misses = sorted_misses();
    const auto runs = self_heal_cluster_misses(misses, kClusterGap, kClusterMinimum);
    std::printf(
        "self_heal_coverage=NOT_STATIC dispatch_misses=%llu interpreted_insns=%llu healed_native=%llu "
        "native_calls=%llu inflight=%llu failed=%llu\n",
        static_cast<unsigned long long>(c.distinct), static_cast<unsigned long long>(c.interpreted),
        static_cast<unsigned long long>(c.healed), static_cast<unsigned long long>(c.native_calls),
        static_cast<unsigned long long>(c.inflight), static_cast<unsigned long long>(c.failed));
    if (!misses.empty()) {
        std::printf(
            "  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / "
            "[[jump_table]] proposals \u2014 human-review + merge, never auto-merged)\n",
            misses.size(), fragment_path != nullptr ? fragment_path : "(none)");
        if (const size_t flagged = flagged_runs(runs); flagged != 0) {
            std::printf(
                "  %zu jump-table candidate region(s) flagged \u2014 prefer a sized [[jump_table]] over the "
                "per-PC [[extra_func]] runs.\n",
                flagged);
        }
    }
    for (const auto& m : misses) {
        u64 calls = 0;
        u32 offset = 0;
        const char* near = gba_symbol_lookup(m.pc, &offset);
        std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", m.pc, mode_name(m.thumb),
                    static_cast<unsigned long long>(m.count),
                    overlay_query(m.pc, m.thumb != 0, &calls) ? " [HEALED->native]" : "",
                    near != nullptr ? " near " : "", near != nullptr ? near : "");
    }
    std::fflush(stdout);
    if (!misses.empty() && fragment_path != nullptr) {
        write_file_atomically(fragment_path, fragment_text(), "miss proposal");
    }
}

bool self_heal_write_coverage_json(const char* path) {
    if (path == nullptr) return false;
    return write_file_atomically(path, json_document("exit") + "\n", "coverage summary");
}

std::string self_heal_misses_json() { return json_document(nullptr); }

void self_heal_reset() {
    g_misses.clear();
    g_interp_insns = 0;
}

bool self_heal_any_misses() { return !g_misses.empty(); }
u32 self_heal_distinct_misses() { return static_cast<u32>(g_misses.size()); }
u64 self_heal_interpreted_insns() { return g_interp_insns; }

std::vector<SelfHealCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses, u32 gap,
                                                      u64 minimum) {
    std::vector<SelfHealCluster> runs;
    size_t i = 0;
    while (i < misses.size()) {
        size_t end = i + 1;
        while (end < misses.size() && misses[end].thumb == misses[i].thumb &&
               misses[end].pc >= misses[end - 1].pc && misses[end].pc - misses[end - 1].pc <= gap) {
            ++end;
        }
        runs.push_back({i, end, end - i >= minimum});
        i = end;
    }
    return runs;
}

}  // namespace korvane
