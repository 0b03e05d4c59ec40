#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/mods/mod_state_registry.h"
#include "tests/machine/core/snapshot_fixture.h"
#include "tests/support/test_support.h"

namespace {

using korvane::debug::load_state;
using korvane::debug::load_state_bytes;
using korvane::debug::save_state;
using korvane::debug::save_state_bytes;
using snapshot_test::container_of;
using snapshot_test::find;
using snapshot_test::get;
using snapshot_test::put;
using snapshot_test::Section;
using snapshot_test::sections_of;

using SnapshotContainer = snapshot_test::SnapshotMachine;

std::vector<u8> u32s(std::initializer_list<u32> values) {
    korvane::debug::SnapshotWriter w;
    for (u32 v : values) w.u32(v);
    return w.take();
}

TEST_F(SnapshotContainer, LayoutOfAWrittenContainer) {
    const std::vector<u8> bytes = saved();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GBAS");
    EXPECT_EQ(get(bytes, 4, 4), 6u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 48), snapshot_test::kRomSha1);
    EXPECT_EQ(get(bytes, 48, 4), 8u);

    const std::vector<Section> sections = sections_of(bytes);
    std::vector<std::string> tags;
    for (const Section& s : sections) tags.push_back(s.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META", "TIME"}));
    EXPECT_EQ(sections[0].payload.size(), 188u + 4 * 3 + 8 * 2);
    EXPECT_EQ(get(sections[0].payload, 15 * 4, 4), 0x08000200u);
    EXPECT_EQ(get(sections[0].payload, 180, 4), 3u);
    EXPECT_EQ(get(sections[0].payload, 184 + 8, 4), 0x03000010u);
    EXPECT_EQ(get(sections[0].payload, 196, 4), 2u);
    EXPECT_EQ(get(sections[0].payload, 200 + 8 + 4, 4), 0x08000400u);
    EXPECT_EQ(sections[1].payload.size(), gba::GbaBus::kSnapshotBytes);
    EXPECT_EQ(sections[2].payload.size(), gba::GbaIo::kSnapshotBytes);
    EXPECT_EQ(sections[3].payload.size(), gba::GbaAudio::kSnapshotBytes);
    EXPECT_EQ(sections[4].payload.size(), gba::GbaSave::kSnapshotFixedBytes + 65536);
    EXPECT_EQ(sections[5].payload.size(), gba::GbaPpu::kSnapshotBytes);
    EXPECT_EQ(sections[6].payload, (std::vector<u8>{0xE8, 3, 0, 0, 0, 0, 0, 0, 0x15, 0xCD, 0x5B, 7, 0, 0, 0, 0,
                                                    0xB8, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sections[7].payload.size(), 40u);
    EXPECT_EQ(get(sections[7].payload, 0, 8), 123456789u);
    EXPECT_EQ(get(sections[7].payload, 32, 8), 800u);
}

TEST_F(SnapshotContainer, DigestFieldAndCountersWithoutPointers) {
    struct Case {
        const char* digest;
        std::string expected;
    };
    for (const Case& c : {Case{nullptr, std::string(40, '\0')},
                          Case{"abcdefghij", "abcdefghij" + std::string(30, '\0')},
                          Case{"0123456789012345678901234567890123456789abcde",
                               "0123456789012345678901234567890123456789"}}) {
        context.rom_sha1 = c.digest;
        context.steps = context.cycles = context.frame = nullptr;
        const std::vector<u8> bytes = saved();
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 48), c.expected);
        std::vector<Section> sections = sections_of(bytes);
        EXPECT_EQ(find(sections, "META")->payload, std::vector<u8>(24, 0));
    }
    std::string error = "kept";
    EXPECT_FALSE(save_state_bytes(nullptr, context, &error));
    EXPECT_EQ(error, "snapshot: output buffer not provided");
    context.ppu = nullptr;
    std::vector<u8> out = {1, 2, 3};
    EXPECT_FALSE(save_state_bytes(&out, context, &error));
    EXPECT_EQ(error, "snapshot: bus/ppu not wired");
    EXPECT_EQ(out, (std::vector<u8>{1, 2, 3}));
}

TEST_F(SnapshotContainer, GoldenContainer) {
    const std::vector<u8> bytes = saved();
    const size_t cpu = 188 + 4 * 3 + 8 * 2;
    EXPECT_EQ(bytes.size(), 52u + 8 * 8 + cpu + gba::GbaBus::kSnapshotBytes + gba::GbaIo::kSnapshotBytes +
                                gba::GbaAudio::kSnapshotBytes + gba::GbaSave::kSnapshotFixedBytes + 65536 +
                                gba::GbaPpu::kSnapshotBytes + 24 + 40);
    EXPECT_EQ(gba::sha1(bytes.data(), bytes.size()).hex(), "35a2097f8f8e79828b477ea9e0af283166a35596");
}

TEST_F(SnapshotContainer, LoadRestoresTheWholeMachine) {
    const std::vector<u8> bytes = saved();

    // Move everything away from the saved state.
    g_cpu.R[3] = 0xDEAD;
    g_cpu.cpsr = 0x13;
    runtime_call_push_return(0x08000999);
    korvane::runtime_restore_swi_context({});
    korvane::runtime_restore_timing_values({1, 2, 3, 4, 5});
    bus->ewram[97] = 0xFF;
    bus->io.write16(0x200, 0x3FFF);
    bus->io.write16(0x204, 0);
    bus->refresh_waitstates();
    bus->audio.reset();
    bus->save.flash[0x10] = 0;
    ppu->line = 3;
    ppu->latched_buffer[3] = 0;
    steps = cycles = frame = 0;
    ASSERT_NE(saved(), bytes);

    std::string error = "untouched";
    ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), context, &error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(saved(), bytes);
    EXPECT_EQ(g_cpu.R[3], 0x1003u);
    EXPECT_EQ(runtime_call_stack_depth(), 3u);
    EXPECT_EQ(runtime_call_stack_data()[2], 0x03000010u);
    std::vector<RuntimeSwiContinuation> ledger;
    korvane::runtime_capture_swi_context(ledger);
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[1].swi_pc, 0x08000400u);
    korvane::RuntimeTimingContext timing{};
    korvane::runtime_capture_timing_context(timing);
    EXPECT_EQ(timing.cycles, 123456789u);
    EXPECT_EQ(timing.event_budget, 800);
    EXPECT_EQ(steps, 1000u);
    EXPECT_EQ(frame, 440u);
    // The wait table follows the restored WAITCNT.
    RuntimeWaitTable expected;
    gba::waits_reset(expected);
    gba::waits_apply_waitcnt(expected, 0x4317);
    EXPECT_EQ(bus->own_waits.n16[0x8], expected.n16[0x8]);
    EXPECT_EQ(bus->own_waits.prefetch_enabled, 1u);
}

TEST_F(SnapshotContainer, SectionsInAnyOrderUnknownOnesSkippedMetaOptional) {
    std::vector<Section> sections = sections_of(saved());
    std::rotate(sections.begin(), sections.begin() + 7, sections.end());  // TIME first
    sections.insert(sections.begin() + 3, Section{"XTRA", {1, 2, 3}});
    sections.push_back(Section{"ZZZ0", {}});
    const std::vector<u8> shuffled = container_of(sections);
    const std::vector<u8> reference = saved();
    g_cpu.R[0] = 0;
    std::string error;
    ASSERT_TRUE(load_state_bytes(shuffled.data(), shuffled.size(), context, &error)) << error;
    EXPECT_EQ(saved(), reference);

    sections.erase(sections.begin() + (find(sections, "META") - sections.data()));
    const std::vector<u8> without_meta = container_of(sections);
    steps = 5;
    ASSERT_TRUE(load_state_bytes(without_meta.data(), without_meta.size(), context, &error)) << error;
    EXPECT_EQ(steps, 5u);

    // Without a digest in the context any digest field loads.
    context.rom_sha1 = "";
    const std::vector<u8> other_rom = container_of(sections, nullptr);
    EXPECT_TRUE(load_state_bytes(other_rom.data(), other_rom.size(), context, &error)) << error;
}

TEST_F(SnapshotContainer, HeaderAndTableFailures) {
    const std::vector<u8> good = saved();
    auto prefix = [&](size_t n) { return std::vector<u8>(good.begin(), good.begin() + n); };
    expect_refused({}, "snapshot: empty/unreadable memory state");
    expect_refused({'G', 'B', 'A'}, "snapshot: bad magic (not a GBAS file)");
    expect_refused({'G', 'B', 'A', 'T', 6, 0, 0, 0}, "snapshot: bad magic (not a GBAS file)");
    expect_refused(prefix(4), "snapshot: version mismatch (file v0, runtime v6)");
    std::vector<u8> bytes = prefix(6);  // the partial value of a cut version
    bytes[4] = 7;
    expect_refused(bytes, "snapshot: version mismatch (file v7, runtime v6)");
    bytes = good;
    put(bytes, 4, 5, 4);
    expect_refused(bytes, "snapshot: version mismatch (file v5, runtime v6)");
    bytes = good;
    bytes[8] = 'A';  // letter case counts
    expect_refused(bytes, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
    expect_refused(prefix(30), "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
    context.rom_sha1 = nullptr;
    expect_refused(prefix(30), "snapshot: truncated header");
    expect_refused(prefix(50), "snapshot: truncated header");

    bytes = prefix(52);
    put(bytes, 48, 0, 4);
    expect_refused(bytes, "snapshot: missing required section");
    bytes.push_back(0);
    expect_refused(bytes, "snapshot: trailing container data");
    bytes = prefix(52);
    put(bytes, 48, 1, 4);
    expect_refused(bytes, "snapshot: impossible section count");

    std::vector<Section> sections = sections_of(good);
    bytes = container_of(sections);
    put(bytes, 48, 9, 4);
    bytes.insert(bytes.end(), {'M', 'O', 'D', 'S', 0, 0, 0});
    expect_refused(bytes, "snapshot: truncated section header");
    bytes = container_of(sections);
    bytes.insert(bytes.end(), {'X', 'X', 'X', 'X', 9, 0, 0, 0, 1});
    put(bytes, 48, 9, 4);
    expect_refused(bytes, "snapshot: section overruns file");
    sections.push_back(Section{"XTRA", {}});
    sections.push_back(Section{"XTRA", {}});
    expect_refused(container_of(sections), "snapshot: duplicate section");
    sections = sections_of(good);
    sections.push_back(sections[1]);
    expect_refused(container_of(sections), "snapshot: duplicate section");
    for (const char* tag : {"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "TIME"}) {
        sections = sections_of(good);
        find(sections, tag)->tag = "GONE";
        expect_refused(container_of(sections), "snapshot: missing required section");
    }

    std::string error = "kept";
    context.bus = nullptr;
    EXPECT_FALSE(load_state_bytes(good.data(), good.size(), context, &error));
    EXPECT_EQ(error, "snapshot: bus/ppu not wired");
}

TEST_F(SnapshotContainer, TimeAndCpuLimits) {
    const std::vector<Section> base = sections_of(saved());
    auto with = [&](const char* tag, const std::vector<u8>& payload) {
        std::vector<Section> sections = base;
        find(sections, tag)->payload = payload;
        return container_of(sections);
    };
    auto time_payload = [&](u64 pending, u64 budget) {
        std::vector<u8> p = find(const_cast<std::vector<Section>&>(base), "TIME")->payload;
        put(p, 24, pending, 8);
        put(p, 32, budget, 8);
        return p;
    };
    std::string error;
    std::vector<u8> bytes = with("TIME", time_payload(280896, 280896));
    EXPECT_TRUE(load_state_bytes(bytes.data(), bytes.size(), context, &error)) << error;
    expect_refused(with("TIME", time_payload(280897, 0)), "snapshot: invalid pending device timing");
    expect_refused(with("TIME", time_payload(0, ~u64{0})), "snapshot: invalid pending device timing");
    std::vector<u8> time = time_payload(0, 0);
    time.pop_back();
    expect_refused(with("TIME", time), "snapshot: invalid timing section size");

    auto cpu_payload = [](u32 depth, u32 ledger) {
        std::vector<u8> p(180, 0);
        p[64] = 0x1F;
        korvane::debug::SnapshotWriter w;
        w.u32(depth);
        for (u32 i = 0; i < depth; ++i) w.u32(0x08000000 + 4 * i);
        w.u32(ledger);
        for (u32 i = 0; i < ledger; ++i) {
            w.u32(0x08001004 + 8 * i);
            w.u32(0x08001000 + 8 * i);
        }
        p.insert(p.end(), w.buffer.begin(), w.buffer.end());
        return p;
    };
    bytes = with("CPU0", cpu_payload(1024, 64));
    ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), context, &error)) << error;
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_EQ(korvane::runtime_arm::g_swi_ledger_depth, 64u);
    expect_refused(with("CPU0", cpu_payload(1025, 0)), "snapshot: invalid CPU continuation");
    expect_refused(with("CPU0", cpu_payload(0, 65)), "snapshot: invalid CPU continuation");
    std::vector<u8> cpu = cpu_payload(2, 1);
    cpu.push_back(0);
    expect_refused(with("CPU0", cpu), "snapshot: invalid CPU continuation");
    cpu.resize(cpu.size() - 2);
    expect_refused(with("CPU0", cpu), "snapshot: invalid CPU continuation");
    expect_refused(with("CPU0", std::vector<u8>(100, 0)), "snapshot: invalid CPU continuation");
}

TEST_F(SnapshotContainer, EverySectionIsCheckedBeforeAnythingChanges) {
    const std::vector<Section> base = sections_of(saved());
    struct Case {
        const char* tag;
        long delta;  // bytes added (or removed) at the end
        const char* message;
    };
    for (const Case& c : {Case{"AUD0", -1, "snapshot: invalid audio payload"},
                          Case{"AUD0", 1, "snapshot: invalid audio payload"},
                          Case{"BUS0", -1, "snapshot: invalid bus payload"},
                          Case{"IO_0", -1, "snapshot: invalid I/O payload"},
                          Case{"IO_0", 1, "snapshot: invalid I/O payload"},
                          Case{"SAV0", -1, "snapshot: invalid save memory payload"},
                          Case{"PPU0", -1, "snapshot: invalid picture processor payload"},
                          Case{"META", -1, "snapshot: invalid META section size"},
                          Case{"META", 1, "snapshot: invalid META section size"}}) {
        std::vector<Section> sections = base;
        std::vector<u8>& payload = find(sections, c.tag)->payload;
        payload.resize(static_cast<size_t>(static_cast<long>(payload.size()) + c.delta));
        SCOPED_TRACE(c.tag);
        expect_refused(container_of(sections), c.message);
    }
    // A value out of range deep inside a payload is refused the same way.
    std::vector<Section> sections = base;
    put(find(sections, "PPU0")->payload, 0, 228, 4);
    expect_refused(container_of(sections), "snapshot: invalid picture processor payload");
    sections = base;
    find(sections, "SAV0")->payload[8240] = 1;  // Flash bank 1 of a 64 KiB chip
    expect_refused(container_of(sections), "snapshot: invalid save memory payload");
}

TEST_F(SnapshotContainer, ModsSectionAgainstTheEmptyRegistry) {
    korvane::debug::ModStateRegistry registry;
    context.mod_registry = &registry;
    const std::vector<u8> plain = saved();
    EXPECT_EQ(get(plain, 48, 4), 8u);  // no providers: no MODS section

    std::vector<Section> sections = sections_of(plain);
    sections.push_back(Section{"MODS", u32s({1, 0})});
    const std::vector<u8> with_empty_catalog = container_of(sections);
    std::string error;
    EXPECT_TRUE(load_state_bytes(with_empty_catalog.data(), with_empty_catalog.size(), context, &error)) << error;
    EXPECT_TRUE(registry.closed());

    sections.back().payload = u32s({1, 1});
    expect_refused(container_of(sections), "mod state: catalog format or provider count mismatch");
    sections.back().payload = u32s({1, 0, 0});
    expect_refused(container_of(sections), "mod state: trailing data in MODS section");
    context.mod_registry = nullptr;  // preflighted against an empty registry of the call's own
    sections.back().payload = {};
    expect_refused(container_of(sections), "mod state: catalog format or provider count mismatch");
}

// A plug-in's state as the container carries it: a byte string, and what
// the registry handed back.
struct ContainerModOwner {
    std::vector<u8> state;
    bool refuse = false;
    int validations = 0;
    std::vector<std::vector<u8>> restored;
};

bool container_mod_capture(void* user, std::vector<u8>& payload, std::string*) {
    payload = static_cast<ContainerModOwner*>(user)->state;
    return true;
}

bool container_mod_validate(void* user, korvane::debug::SnapshotReader& payload, std::string* error) {
    auto* owner = static_cast<ContainerModOwner*>(user);
    ++owner->validations;
    payload.take(payload.remaining());
    if (owner->refuse && error != nullptr) *error = "owner: not my state";
    return !owner->refuse;
}

void container_mod_restore(void* user, korvane::debug::SnapshotReader& payload) {
    std::vector<u8> bytes(payload.remaining());
    payload.bytes(bytes.data(), bytes.size());
    static_cast<ContainerModOwner*>(user)->restored.push_back(bytes);
}

TEST_F(SnapshotContainer, ModsSectionCarriesEachProvidersState) {
    ContainerModOwner owner;
    owner.state = {0xDE, 0xAD, 0xBE, 0xEF};
    korvane::debug::ModStateRegistry registry;
    std::string error;
    ASSERT_TRUE(registry.register_provider({"test.owner", 2, &owner, container_mod_capture, container_mod_validate,
                                            container_mod_restore},
                                           &error))
        << error;
    context.mod_registry = &registry;

    // Written last, in the registry's own layout.
    const std::vector<u8> bytes = saved();
    EXPECT_EQ(get(bytes, 48, 4), 9u);
    std::vector<Section> sections = sections_of(bytes);
    ASSERT_EQ(sections.back().tag, "MODS");
    std::vector<u8> expected = u32s({1, 1});
    expected.insert(expected.end(), {10, 0});
    expected.insert(expected.end(), {'t', 'e', 's', 't', '.', 'o', 'w', 'n', 'e', 'r', 2, 0, 0, 0, 4, 0, 0, 0});
    expected.insert(expected.end(), owner.state.begin(), owner.state.end());
    EXPECT_EQ(sections.back().payload, expected);
    EXPECT_TRUE(registry.closed());

    // Loaded back: validated first, restored once.
    owner.state = {1};
    ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), context, &error)) << error;
    EXPECT_EQ(owner.validations, 1);
    EXPECT_EQ(owner.restored, (std::vector<std::vector<u8>>{{0xDE, 0xAD, 0xBE, 0xEF}}));

    // Refused without a MODS section, or when the provider refuses its
    // payload; neither the machine nor the provider is touched.
    owner.restored.clear();
    std::vector<Section> without = sections;
    without.pop_back();
    expect_refused(container_of(without), "snapshot: missing MODS section for active mod catalog");
    owner.refuse = true;
    expect_refused(bytes, "owner: not my state");
    EXPECT_TRUE(owner.restored.empty());

    // A registry that saw another catalog.
    korvane::debug::ModStateRegistry other;
    ASSERT_TRUE(other.register_provider({"test.other", 2, &owner, container_mod_capture, container_mod_validate,
                                         container_mod_restore},
                                        &error));
    context.mod_registry = &other;
    owner.refuse = false;
    expect_refused(bytes, "mod state: provider catalog/schema mismatch");
    EXPECT_TRUE(owner.restored.empty());
}

TEST_F(SnapshotContainer, FilesAreReplacedWholeAndReadWithACap) {
    kvtest::TempDir dir;
    const std::string path = dir.file("slot1.state");
    std::string error;
    ASSERT_TRUE(save_state(path.c_str(), context, &error)) << error;
    const std::vector<u8> first = kvtest::read_bytes(path);
    EXPECT_EQ(first, saved());
    g_cpu.R[0] = 0x4242;
    ASSERT_TRUE(save_state(path.c_str(), context, &error)) << error;
    const std::vector<u8> second = kvtest::read_bytes(path);
    EXPECT_EQ(second, saved());
    EXPECT_FALSE(kvtest::file_exists(path + ".tmp"));

    g_cpu.R[0] = 0;
    ASSERT_TRUE(load_state(path.c_str(), context, &error)) << error;
    EXPECT_EQ(g_cpu.R[0], 0x4242u);

    // A temporary path that cannot be created leaves the target as it was.
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_FALSE(save_state(path.c_str(), context, &error));
    EXPECT_EQ(error, "snapshot: cannot open for write: " + path + ".tmp");
    EXPECT_EQ(kvtest::read_bytes(path), second);
    // So does a parent that is a regular file.
    const std::string under_file = path + "/inner.state";
    EXPECT_FALSE(save_state(under_file.c_str(), context, &error));
    EXPECT_EQ(error, "snapshot: cannot open for write: " + under_file + ".tmp");
    EXPECT_EQ(kvtest::read_bytes(path), second);

    const std::string missing = dir.file("missing.state");
    EXPECT_FALSE(load_state(missing.c_str(), context, &error));
    EXPECT_EQ(error, "snapshot: cannot open for read: " + missing);
    const std::string empty = dir.file("empty.state");
    kvtest::write_bytes(empty, {});
    EXPECT_FALSE(load_state(empty.c_str(), context, &error));
    EXPECT_EQ(error, "snapshot: empty/unreadable: " + empty);
    const std::string huge = dir.file("huge.state");
    kvtest::write_bytes(huge, {'G', 'B', 'A', 'S'});
    std::filesystem::resize_file(huge, korvane::debug::kSnapshotFileLimit + 1);
    const std::vector<u8> before = saved();
    EXPECT_FALSE(load_state(huge.c_str(), context, &error));
    EXPECT_EQ(error, "snapshot: file too large: " + huge);
    EXPECT_EQ(saved(), before);
}

}  // namespace
