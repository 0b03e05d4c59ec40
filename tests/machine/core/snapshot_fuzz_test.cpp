// Damaged containers: random cuts and byte changes of a valid one, biased
// towards the header, the record headers and the start of each payload where
// the sizes, counts and indices sit. Every load must either succeed or leave
// the machine exactly as it was; the sanitizer builds catch any read or write
// out of bounds on the way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/machine/core/snapshot_fixture.h"

namespace {

using snapshot_test::get;

using SnapshotFuzz = snapshot_test::SnapshotMachine;

// Offsets worth hitting: the header, each record header with the first 64
// payload bytes, and the size fields inside the save memory's payload.
std::vector<size_t> hot_offsets(const std::vector<u8>& container) {
    std::vector<size_t> hot;
    for (size_t i = 0; i < 52; ++i) hot.push_back(i);
    size_t at = 52;
    while (at + 8 <= container.size()) {
        const size_t length = static_cast<size_t>(get(container, at + 4, 4));
        for (size_t i = 0; i < 8 + 64 && at + i < container.size(); ++i) hot.push_back(at + i);
        if (std::string(container.begin() + at, container.begin() + at + 4) == "SAV0") {
            for (size_t i = 8200; i < 8260; ++i) hot.push_back(at + 8 + i);
        }
        at += 8 + length;
    }
    return hot;
}

TEST_F(SnapshotFuzz, DamagedContainersNeverHalfRestore) {
    context.rom_sha1 = nullptr;  // let damage reach past the digest check
    const std::vector<u8> reference = saved();
    const std::vector<size_t> hot = hot_offsets(reference);
    std::mt19937 rng(20240611);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<u8> bytes = reference;
        const size_t changes = 1 + pick(6);
        for (size_t c = 0; c < changes; ++c) {
            const size_t offset = pick(3) == 0 ? pick(bytes.size()) : hot[pick(hot.size())];
            bytes[offset] = pick(4) == 0 ? static_cast<u8>(bytes[offset] ^ (1u << pick(8))) : static_cast<u8>(pick(256));
        }
        if (pick(4) == 0) bytes.resize(pick(bytes.size() + 1));

        std::string error;
        if (korvane::debug::load_state_bytes(bytes.data(), bytes.size(), context, &error)) {
            ++accepted;
            ASSERT_TRUE(korvane::debug::load_state_bytes(reference.data(), reference.size(), context, &error))
                << error;
        } else {
            ASSERT_EQ(error.rfind("snapshot: ", 0) == 0 || error.rfind("mod state: ", 0) == 0, true) << error;
            ASSERT_TRUE(saved() == reference) << "round " << round << " changed the machine: " << error;
        }
    }
    // Some damage lands in plain memory contents, which any state may hold.
    EXPECT_GT(accepted, 0);
}

}  // namespace
