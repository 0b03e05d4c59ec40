// The finder's fixture kit: flat images assembled at build time from
// fixtures/*.s, each with the addresses of its labels. Tests name places in
// an image by label, so a fixture can change without touching its tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "tests/support/test_support.h"

namespace kvtest {

// The start of IWRAM, where fixtures place RAM code.
inline constexpr u32 kIwram = 0x03000000;
// The two instruction sets, as the finder tests' tables name them.
inline constexpr korvane::CpuMode A = korvane::CpuMode::Arm;
inline constexpr korvane::CpuMode T = korvane::CpuMode::Thumb;

struct FinderFixture {
    std::string name;
    std::vector<u8> bytes;
    u32 base = 0;
    std::map<std::string, u32> labels;

    // The address of a label; fails the test for an unknown one.
    u32 at(const std::string& label) const {
        const auto it = labels.find(label);
        EXPECT_NE(it, labels.end()) << name << " has no label " << label;
        return it == labels.end() ? 0 : it->second;
    }
    // One past the image's last byte.
    u32 end() const { return base + static_cast<u32>(bytes.size()); }
    korvane::FunctionFinder finder() const { return {bytes.data(), bytes.size(), base}; }
    // A finder whose callback window spans the whole image.
    korvane::FunctionFinder windowed() const {
        korvane::FunctionFinder f = finder();
        f.set_callback_window(base, end());
        return f;
    }
};

// The fixture "<name>.s", loaded once per process and kept for its life.
inline const FinderFixture& finder_fixture(const std::string& name) {
    static std::map<std::string, FinderFixture> loaded;
    auto it = loaded.find(name);
    if (it != loaded.end()) return it->second;

    FinderFixture f;
    f.name = name;
    const std::string stem = std::string(KV_FINDER_FIXTURE_DIR) + "/" + name;
    f.bytes = read_bytes(stem + ".bin");
    std::istringstream sym(read_text(stem + ".sym"));
    std::string line;
    while (std::getline(sym, line)) {
        if (line.rfind("base ", 0) == 0) {
            f.base = static_cast<u32>(std::stoul(line.substr(5), nullptr, 0));
            continue;
        }
        unsigned long value = 0;
        char kind = 0;
        char label[256] = {};
        if (std::sscanf(line.c_str(), "%lx %c %255s", &value, &kind, label) != 3) continue;
        if (kind != 't' && kind != 'T') continue;  // the linker's own symbols
        if (label[0] == '$' || label[0] == '_') continue;  // mapping symbols
        f.labels[label] = static_cast<u32>(value);
    }
    EXPECT_FALSE(f.bytes.empty()) << "fixture " << name << " was not built";
    return loaded.emplace(name, std::move(f)).first->second;
}

// Starts of the finder's functions in the order they were walked (the walk
// keeps each function's index at walk time, whatever `run` did after).
inline std::vector<u32> walk_order(const korvane::FunctionFinder& f) {
    std::vector<std::pair<std::size_t, u32>> by_index;
    for (const auto& [key, index] : f.function_index) by_index.emplace_back(index, static_cast<u32>(key / 2));
    std::sort(by_index.begin(), by_index.end());
    std::vector<u32> out;
    for (const auto& [index, start] : by_index) out.push_back(start);
    return out;
}

}  // namespace kvtest
