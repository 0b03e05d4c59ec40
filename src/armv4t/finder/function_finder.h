// Guest function discovery over one code image.
//
// A `korvane::FunctionFinder` is built over the bytes of a ROM, a BIOS or a
// copy of RAM and the guest address of their first byte. Its owner declares
// what the image holds besides code (data ranges, Thumb relative jump
// tables), which RAM ranges run code copied out of the image (code copies)
// and which entries must not become functions (excludes), adds seeds and
// calls `run` once. `run` walks every seed and every entry the walks and the
// seed harvesters turn up, and leaves the functions, sorted by start address
// and instruction set, in `functions`.
//
// The finder borrows the image (the owner keeps it alive and unchanged) and
// is used by one thread from construction to destruction. It reports nothing
// but lines on standard error prefixed "[finder] ", each kind once per finder.
//
// Where each part of the class lives:
//   function_finder.cpp       construction, declarations, callback window
//   image_queries.cpp         image reads, plausibility and prologue tests,
//                             the setter test, collision bookkeeping
//   seed_harvest.cpp          code-copy, literal, relative-table and
//                             referenced-callback seed harvesting
//   callback_candidates.cpp   stored callbacks, callback leaves, RAM-store roots
//   callee_effects.cpp        callee register effects
//   contextual_callbacks.cpp  contextual callback propagation
//   function_walk.cpp         the walk of one function (`discover_one`); its
//                             state is `FunctionWalk` (function_walk.h), its
//                             register facts and jump-table recognition live
//                             in walk_register_facts.cpp and
//                             jump_table_recognition.cpp
//   run_loop.cpp              the run loop (`run`): worklist, budget, refill
//                             and the final clean-up of `functions`
//
// Entries are identified by the seed key (`seed_key`): address × 2, plus 1
// for Thumb, so one address can be an ARM entry and a Thumb entry at once.
// The overlay service's key of a guest entry is the same number.
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

// The instruction set of a seed or a function.
enum class CpuMode : u8 {
    Arm = 0,    // 32-bit instructions, 4-byte aligned
    Thumb = 1,  // 16-bit instructions, 2-byte aligned
};

// Bytes per instruction of a mode.
constexpr u32 instruction_size(CpuMode mode) { return mode == CpuMode::Thumb ? 2u : 4u; }

// The identity of an entry: address × 2, plus 1 for Thumb. Thumb addresses
// are given without bit 0.
constexpr u64 seed_key(u32 address, CpuMode mode) {
    return static_cast<u64>(address) * 2u + (mode == CpuMode::Thumb ? 1u : 0u);
}

// One entry to walk.
struct FunctionSeed {
    u32 address = 0;         // guest address of the first instruction (bit 0 clear)
    CpuMode mode = CpuMode::Arm;
    std::string name;        // empty: the walker names the function
    u32 source_address = 0;  // image address holding the first instruction; 0: map
                             // `address` through the code copies
    bool speculative = false;  // inferred, not declared: a walk that meets data is
                               // discarded with everything it queued, silently
    bool pinned = false;       // must stay enterable: may be folded into an
                               // enclosing function as one of its entries

    bool operator==(const FunctionSeed&) const = default;
};

// A code range of a function besides its main range [start, end).
struct FunctionBlock {
    u32 start = 0;
    u32 end = 0;  // exclusive

    bool operator==(const FunctionBlock&) const = default;
};

// One discovered function. The finder moves these records, never copies
// them; a moved-from record keeps an empty name and empty vectors.
struct Function {
    u32 start = 0;         // entry address
    u32 source_start = 0;  // image address the bytes at `start` come from (differs
                           // from `start` for code copied to RAM)
    CpuMode mode = CpuMode::Arm;
    std::string name;      // the seed's name, or "afunc_%08X" / "tfunc_%08X"
    u32 end = 0;           // one past the main range; `run` may lower it
    u32 walk_end = 0;      // `end` as the walk left it
    std::vector<u32> call_targets;  // direct call and hand-on targets, in walk
                                    // order, in the function's own mode
    bool has_indirect_branch = false;  // a target known only at run time was met
    std::vector<u32> entries;          // further addresses where execution may enter;
                                       // after `run` ascending, distinct and inside
                                       // [start, end) or one of `blocks`
    std::vector<FunctionBlock> blocks;  // extra ranges, in the order walked
    bool merged = false;  // folded into another function; removed before `run` returns
};

// A range the owner or the walker declared as data: `start` <= a < `end`.
// A range whose end is not above its start holds nothing.
struct DataRange {
    u32 start = 0;
    u32 end = 0;  // exclusive
    std::string name;
};

// A RAM range filled from the image: a guest address a with
// dest <= a < dest + length reads its bytes at source + (a - dest).
struct CodeCopy {
    u32 dest = 0;    // first RAM address of the copy
    u32 source = 0;  // image address of the first copied byte
    u32 length = 0;  // bytes
    std::string name;
};

// A declared Thumb table of byte or halfword offsets that a dispatch
// instruction adds to pc.
struct ThumbRelativeTable {
    u32 table = 0;       // address of the first entry
    u32 entry_size = 0;  // bytes per entry
    u32 count = 0;       // entries
    u32 site = 0;        // pc value (instruction address + 4) of the dispatching instruction
};

// A walk, or a seed, that reached an address inside a data range.
struct Collision {
    u32 address = 0;        // the address that fell into data
    u32 owner = 0;          // start of the function whose walk met it; 0 for a seed
    std::string owner_name;
    std::string kind;       // "branch" from a walk, "seed" from `run`
    u32 range_start = 0;    // the first data range holding `address`; 0, 0 and
    u32 range_end = 0;      // an empty name when none holds it
    std::string range_name;
};

// A jump table the walker accepted; the code generator reads these.
struct JumpTable {
    u32 table = 0;       // address of the first entry
    u32 entry_size = 0;  // 1 or 2 for Thumb relative tables, 4 for word tables
    u32 count = 0;       // entries
    u32 site = 0;        // address of the dispatching instruction
    u8 mode = 0;         // CpuMode of the walk
    u8 interworking = 0; // 1: dispatched by BX, so bit 0 of an entry picks the set
    u8 exact = 0;        // 1: `count` came from a bound or the table's known extent
};

// A loop that rewrites an instruction of code copied to RAM: where the word at
// `code_base` + index × 4 equals `match`, it stores `replacement`.
struct RamCodePatch {
    u32 code_base = 0;
    u32 match = 0;
    u32 replacement = 0;
};

// Discovery counters, all 0 at construction. The first group is set by
// `run`; the others count the work of the walk and of the harvesters and
// change nothing about the result.
struct FinderStats {
    // Set by `run`.
    u64 functions = 0;  // functions returned
    u64 arm_functions = 0;
    u64 thumb_functions = 0;
    u64 explicit_seeds = 0;  // the owner's seeds
    u64 discovered_only_functions = 0;
    u64 explicit_and_discovered_functions = 0;
    u64 explicit_only_functions = 0;
    u64 excluded_functions = 0;
    u64 code_copy_seeds = 0;
    u64 callback_seeds = 0;  // every callback seed queued, by any route
    u64 entries = 0;         // sum of all `entries` sizes
    u64 functions_with_entries = 0;
    // The walk.
    u64 discarded_speculative_walks = 0;
    u64 indirect_branches = 0;
    u64 proposed_targets = 0;
    u64 pool_pointer_seeds = 0;
    u64 branch_collisions = 0;
    u64 relative_jump_tables = 0;
    u64 word_jump_tables = 0;
    u64 rejected_word_tables = 0;
    u64 jump_table_seeds = 0;
    u64 ram_code_patches = 0;
    // The harvesters.
    u64 literal_callback_seeds = 0;     // from literal values and word tables
    u64 relative_callback_seeds = 0;    // from base-relative tables
    u64 referenced_callback_seeds = 0;  // from callback registrations in the image
    u64 deferred_callback_candidates = 0;
    u64 copy_loop_callback_seeds = 0;
};
static_assert(sizeof(FinderStats) == 27 * sizeof(u64));

// The worklist length at which `run` gives up: discovery that queues this
// many entries is not converging.
inline constexpr std::size_t kWorklistBrake = 2'000'000;

class FunctionFinder {
public:
    // ---- Records of the walk and the callback analyses ----

    // A register bound known on entry to an address: r`reg` <= `max_value`.
    struct SeedBound {
        u8 reg = 0;
        u32 max_value = 0;
    };

    // What a call to a routine does to its caller's registers and stack.
    struct ThumbCallEffects {
        bool valid = false;   // the summary could be computed; else every field is 0
        u16 preserved = 0;    // bit n: rn holds its entry value at every return
        bool writes_caller_stack = false;  // stores at or above the entry stack pointer
    };

    // How the constants of a contextual callback analysis reached the code.
    enum class CallbackFlow : u32 {
        CallSite = 0,            // "call-site"
        ByteDomainCallSite = 1,  // "byte-domain call-site"
        BranchCallSite = 2,      // "branch call-site"
    };

    // (address, mask of known r0-r3, r0, r1, r2, r3); an unknown register's
    // word is 0. Ordered word by word.
    using CallbackContext = std::array<u32, 6>;

    // An examined-context set with the flag that its budget message was
    // printed; it stops growing at `limit` entries (tests lower it).
    struct CallbackContextSet {
        std::set<CallbackContext> contexts;
        bool exhausted = false;
        std::size_t limit = 0;
    };
    struct CallbackSiteSet {
        std::unordered_set<u32> sites;
        bool exhausted = false;
        std::size_t limit = 0;
    };

    // ---- Construction and declarations ----

    // Borrows `image` (`image_size` bytes at guest address `base`); every
    // container empty, the options as listed below, the callback window empty.
    FunctionFinder(const u8* image, u64 image_size, u32 base);

    // Appends a copy to `seeds`; a pinned seed's key also goes to `pinned_keys`.
    // `run` keeps the first seed of each key.
    void add_seed(const FunctionSeed& seed);
    // Appends to `data_ranges`; ranges are neither merged nor checked.
    void add_data_range(u32 start, u32 end, const std::string& name);
    // Appends to `code_copies`.
    void add_code_copy(u32 dest, u32 source, u32 length, const std::string& name);
    // Appends to `thumb_relative_tables` and declares its bytes as the data
    // range "Thumb relative jump_table".
    void add_thumb_relative_table(u32 table, u32 entry_size, u32 count, u32 site);
    // Functions starting at `address` (either mode) are dropped by `run`.
    void add_exclude(u32 address, const std::string& reason);
    // Sets the callback code window [start, end). An empty window (the state
    // after construction, and all the overlay writer ever uses) switches the
    // callback analyses and most harvesting off; the offline translator opens
    // it over the cartridge code.
    void set_callback_window(u32 start, u32 end);

    // ---- Discovery ----

    // Runs discovery once over the seeds and declarations made so far; the
    // result is `functions`, sorted by (start, mode). Once `max_functions`
    // functions exist, only the owner's seeds and what their walks reach are
    // still walked; the overlay writer passes 256.
    void run(u64 max_functions);
    // Walks one function from an entry and appends it to `functions`; nothing
    // when the entry is already known or cannot be walked, or when a
    // speculative walk met data. `source_address` 0 reads the bytes at the
    // address itself, through the code copies.
    void discover_one(u32 address, CpuMode mode, const std::string& name, u32 source_address,
                      bool speculative);

    // ---- Image access (a guest address is first mapped through the code copies) ----

    // The image address that `address` reads from, when it lies in the image.
    bool map_addr_to_source(u32 address, u32& out) const;
    // Whether `length` bytes from the mapped address lie wholly in the image.
    bool can_read_at(u32 address, u32 length) const;
    // Little-endian reads; 0 for bytes outside the image (callers test
    // `can_read_at` first where 0 is a meaningful value).
    u16 read_u16(u32 address) const;
    u32 read_u32(u32 address) const;
    // `read_u32`, or 0 when the four bytes are not all readable.
    u32 read_u32_public(u32 address) const;
    // Data-range tests on the address as given, not mapped.
    bool addr_in_data_range(u32 address) const;
    // The first declared range holding `address`, or null.
    const DataRange* find_data_range(u32 address) const;
    // Whether `address` lies in the image, unmapped.
    bool in_image(u32 address) const;

    // ---- Plausibility tests ----

    // Aligned for the mode, mapped into the image, not in a data range, and
    // the first instruction (or, `thorough`, the first six) decode as defined
    // instructions; running off the image after one good instruction counts
    // as success.
    bool looks_like_code(u32 address, CpuMode mode, bool thorough) const;
    // STMDB sp!, {..., lr} at the address or the word after it.
    bool is_arm_func_prologue(u32 address) const;
    // A Thumb PUSH {..., lr}: the halfword's high byte is 0xB5.
    bool is_thumb_func_prologue(u32 address) const;
    // A small Thumb setter: loads a work-RAM address from its literal pool,
    // stores through r0-r3 and returns with BX lr, all below the callback
    // window's end. The RAM address goes to `ram_address` when given.
    bool is_thumb_ram_leaf(u32 address, u32* ram_address = nullptr) const;

    // ---- Collisions ----

    // Records that `address` fell into data; during a speculative walk only
    // sets `speculative_collision`.
    void record_collision(u32 address, u32 owner, const std::string& name, const std::string& kind);

    // ---- Seed harvesting ----

    // Prologues inside the declared code copies, for the modes of the seeds
    // that lie in each copy. Does not change the finder.
    std::vector<FunctionSeed> collect_code_copy_seeds() const;
    // Callback registrations referenced from the image (window only). Also
    // appends Thumb candidates to `deferred_callback_seeds`.
    std::vector<FunctionSeed> collect_referenced_callback_seeds();
    // A literal value or pc-relative address a walk met: a pointer to a Thumb
    // prologue, and (window only) a table of code pointers.
    void harvest_aot_reference(u32 value);
    // Tables of offsets relative to their own base (window only); does work
    // only when `relative_tables_dirty` is set.
    void harvest_relative_callbacks();

    // ---- Callback analyses (all but `thumb_call_effects` do nothing while
    // the window is empty) ----

    // Offers one stored word as a Thumb callback candidate.
    void harvest_stored_callback(u32 word);
    // A tiny Thumb leaf that writes only r0-r3 and r12 and returns with BX lr.
    bool is_thumb_callback_leaf(u32 address) const;
    // The work-RAM bases the Thumb code at `start` stores through, ascending.
    std::vector<u32> thumb_ram_store_roots(u32 start) const;
    // What a call to `callee` leaves of its caller's registers; memoised,
    // invalid answers included. `depth` is 0 for an outside request.
    ThumbCallEffects thumb_call_effects(u32 callee, CpuMode mode, u32 depth);
    // Follows Thumb code at `address` with some of r0-r3 known and queues
    // the code pointers it stores or calls through.
    void harvest_contextual_callbacks(u32 address, u8 known_mask, const std::array<u32, 4>& regs,
                                      u32 depth, bool branch_mode, CallbackFlow flow);

    // ---- The callback window ----

    bool callback_window_open() const { return callback_window_start < callback_window_end; }
    // start <= t < end.
    bool in_callback_window(u32 t) const {
        return callback_window_start <= t && t < callback_window_end;
    }
    // Room for a function start: start <= t and t + 12 <= end.
    bool fits_callback_function(u32 t) const {
        return callback_window_start <= t && u64{t} + 12 <= callback_window_end;
    }
    // Room for a short routine (a setter or a leaf): start <= t and t + 2 <= end.
    bool fits_callback_routine(u32 t) const {
        return callback_window_start <= t && u64{t} + 2 <= callback_window_end;
    }

    // ---- State, in this order ----

    // The image, borrowed.
    const u8* image = nullptr;
    u64 image_size = 0;
    u32 base = 0;  // guest address of byte 0

    std::vector<FunctionSeed> seeds;  // the owner's, then those `run` appends
    std::vector<Function> functions;  // the result

    // Walk bookkeeping: seed key -> index in `functions`; an entry is walked
    // at most once. The key is stored before the walk and removed when a
    // speculative walk is discarded.
    std::unordered_map<u64, std::size_t> function_index;
    std::unordered_set<u64> pinned_keys;  // keys of pinned seeds
    std::vector<JumpTable> jump_tables;         // tables the walker accepted
    std::unordered_set<u32> seen_tables;        // table addresses already analysed
    std::vector<RamCodePatch> ram_code_patches; // code-rewriting loops met
    std::unordered_map<u32, SeedBound> seed_bounds;  // bounds known on entry, by address
    FinderStats stats;
    std::vector<DataRange> data_ranges;  // in insertion order
    std::vector<CodeCopy> code_copies;   // in insertion order
    std::vector<ThumbRelativeTable> thumb_relative_tables;
    std::vector<Collision> collisions;   // in the order met; read only by the owner
    std::unordered_set<u32> excludes;
    std::unordered_map<u32, std::string> exclude_reasons;

    // Seeds a walk reports, drained by `run` after each walk.
    std::vector<FunctionSeed> pending_seeds;           // other-mode and jump-table targets
    std::vector<FunctionSeed> pending_pool_seeds;      // code pointers in literal pools
    std::vector<FunctionSeed> pending_callback_seeds;  // from the callback harvesters

    // Harvester bookkeeping.
    std::unordered_set<u32> scanned_tables;  // literal values already scanned as tables
    std::unordered_set<u64> callback_keys;   // callback seeds queued by any route
    std::set<u32> table_refs;        // word-aligned image addresses met as literals
    std::set<u32> relative_offsets;  // slot offsets at which code reads relative tables

    // Options and walk state.
    bool relative_tables_dirty = false;  // `table_refs` or `relative_offsets` grew
    bool harvest_pool_pointers = true;   // literal code pointers become pool seeds
    bool entries_every_instruction = true;  // `run` makes every instruction an entry
    u32 callback_window_start = 0;
    u32 callback_window_end = 0;  // exclusive; empty unless above the start
    bool speculative_walk = false;      // the walk in progress is speculative
    bool speculative_collision = false; // it met data
    // A worklist longer than this stops `run` (what was found is still
    // finished); tests lower it.
    std::size_t worklist_brake = kWorklistBrake;

    // Contextual callback analysis: contexts and sites already examined.
    CallbackContextSet call_site_contexts{{}, false, 0x40000};
    CallbackContextSet byte_domain_contexts{{}, false, 0x40000};
    CallbackSiteSet branch_sites{{}, false, 4096};
    CallbackContextSet branch_call_site_contexts{{}, false, 0x10000};
    std::set<u32> deferred_callback_sites;  // analysed once the worklist runs dry

    // Callee summaries by seed key, invalid ones included, and the callees
    // being summarised.
    std::unordered_map<u64, ThumbCallEffects> call_effects_cache;
    std::unordered_set<u64> call_effects_in_progress;

    // Speculative Thumb callback candidates `run` queues once its worklist
    // runs dry.
    std::vector<FunctionSeed> deferred_callback_seeds;

private:
    // The image bytes that `length` bytes at guest `address` read from, or
    // null when they do not all lie in the image.
    const u8* bytes_at(u32 address, u32 length) const;
};

// The label of a flow in the analysis' messages.
constexpr const char* callback_flow_label(FunctionFinder::CallbackFlow flow) {
    switch (flow) {
    case FunctionFinder::CallbackFlow::CallSite: return "call-site";
    case FunctionFinder::CallbackFlow::ByteDomainCallSite: return "byte-domain call-site";
    case FunctionFinder::CallbackFlow::BranchCallSite: return "branch call-site";
    }
    return "call-site";
}

// Replaces FunctionFinder::harvest_contextual_callbacks for the whole process
// (a test program records what the walk asks); null restores the analysis.
using ContextualCallbacksHarvester = void (*)(FunctionFinder& finder, u32 address, u8 known_mask,
                                              const std::array<u32, 4>& regs, u32 depth, bool branch_mode,
                                              FunctionFinder::CallbackFlow flow);
void set_contextual_callbacks_harvester(ContextualCallbacksHarvester harvester);

}  // namespace korvane
