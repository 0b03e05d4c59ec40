// Sound-driver detection over synthetic ROM images, and the live dump of a
// driver work area laid out in guest memory.
#include "machine/audio/mp2k_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/gba_bus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_pool(Bytes& b, std::size_t at, std::uint32_t routine) {
    const std::uint32_t words[5] = {0x03007FF0, 0x68736D53, routine, 0x04000006, 0x350};
    for (int i = 0; i < 5; ++i) put32(b, at + 4 * i, words[i]);
}

using Hits = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

Hits detect(const Bytes& b) {
    Hits out;
    for (const gba::Mp2kSig& s : gba::mp2k_detect(b.data(), b.size())) out.push_back({s.sound_main_off, s.sound_main_ram});
    return out;
}

TEST(Mp2kDetect, LiteralPoolScan) {
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::pair<std::size_t, std::uint32_t>> pools;
        Hits expected;
    };
    const Case cases[] = {
        {"one pool filling a 20-byte image", 20, {{0, 0x03001000}}, {{0, 0x03001000}}},
        {"a 19-byte image", 19, {}, {}},
        {"the same routine twice", 0x100, {{0x10, 0x03001000}, {0x40, 0x03001000}}, {{0x10, 0x03001000}}},
        {"five routines keep the first four",
         0x200,
         {{0x00, 0x02000001}, {0x20, 0x02000101}, {0x40, 0x02000201}, {0x60, 0x02000301}, {0x80, 0x02000401}},
         {{0x00, 0x02000001}, {0x20, 0x02000101}, {0x40, 0x02000201}, {0x60, 0x02000301}}},
        {"IWRAM routine at 2 mod 4", 0x40, {{0, 0x03001002}}, {}},
        {"Thumb routine (one more)", 0x40, {{0, 0x03001003}}, {{0, 0x03001003}}},
        {"ARM routine (two less)", 0x40, {{0, 0x03001000}}, {{0, 0x03001000}}},
        {"routine outside work RAM", 0x40, {{0, 0x08001000}}, {}},
        {"pool at an unaligned offset", 0x40, {{2, 0x03001000}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b(c.size);
        for (const auto& [at, routine] : c.pools) put_pool(b, at, routine);
        EXPECT_EQ(detect(b), c.expected);
    }
    EXPECT_TRUE(gba::mp2k_detect(nullptr, 100).empty());
}

// The CRC-32 register of the fallback, one byte at a time, and its inverse
// over four zero bytes: with it a test builds a window whose register is any
// wanted value by choosing the window's last word.
std::uint32_t crc_table(std::uint32_t i) {
    for (int k = 0; k < 8; ++k) i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
    return i;
}

std::uint32_t unshift_four(std::uint32_t x) {
    for (int step = 0; step < 4; ++step) {
        std::uint32_t j = 0;
        while ((crc_table(j) >> 24) != (x >> 24)) ++j;
        x = ((x ^ crc_table(j)) << 8) | j;
    }
    return x;
}

// Fills 48 bytes at `at` so that their CRC register is the driver's.
void put_crc_window(Bytes& b, std::size_t at) {
    for (std::size_t i = 0; i < 44; ++i) b[at + i] = static_cast<std::uint8_t>(0x5A ^ (i * 13));
    const std::uint32_t state = gba::crc32_window(b.data() + at, 44);
    put32(b, at + 44, state ^ unshift_four(0xD8158030));
    ASSERT_EQ(gba::crc32_window(b.data() + at, 48), 0xD8158030u);
}

TEST(Mp2kDetect, CrcFallback) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t window;
        std::uint32_t address_word;
        bool with_pool;
        Hits expected;
    };
    const Case cases[] = {
        {"window at 0x1000", 0x2000, 0x1000, 0x03005001, false, {{0x1000, 0x03005001}}},
        {"EWRAM address, no alignment test", 0x2000, 0x1000, 0x02000002, false, {{0x1000, 0x02000002}}},
        {"address outside RAM", 0x2000, 0x1000, 0x08000000, false, {}},
        {"window at an odd offset", 0x2000, 0x1001, 0x03005001, false, {}},
        {"address word past the image end", 0x1000 + 100, 0x1000, 0, false, {}},
        {"a pool hit suppresses the fallback", 0x2000, 0x1000, 0x03005001, true, {{0x40, 0x03001000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b(c.size);
        put_crc_window(b, c.window);
        if (c.window + 120 <= c.size) put32(b, c.window + 116, c.address_word);
        if (c.with_pool) put_pool(b, 0x40, 0x03001000);
        EXPECT_EQ(detect(b), c.expected);
    }
}

// The fallback as a plain search: the register of every 48-byte window at
// every even offset, computed afresh; the first match decides.
Hits plain_crc_search(const Bytes& b) {
    Hits out;
    for (std::size_t i = 0; b.size() >= 52 && i + 52 <= b.size(); i += 2) {
        if (gba::crc32_window(b.data() + i, 48) != 0xD8158030u) continue;
        if (i + 120 > b.size()) return out;
        const std::uint32_t routine = b[i + 116] | b[i + 117] << 8 | b[i + 118] << 16 | std::uint32_t{b[i + 119]} << 24;
        if (routine >> 24 == 0x02 || routine >> 24 == 0x03) out.push_back({i, routine});
        return out;
    }
    return out;
}

// Bytes that look like code: no literal pool, no window of the driver's.
Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

// The sliding search finds what the plain one finds: one window at every
// even and odd offset of small images of several sizes (the lanes of the
// search split each image at other places), two windows whose earlier one
// wins, and images without a window.
TEST(Mp2kDetect, CrcFallbackMatchesThePlainSearchEverywhere) {
    for (const std::size_t size : {52u, 53u, 171u, 1000u, 2048u}) {
        SCOPED_TRACE(size);
        const Bytes empty = noise(size, static_cast<std::uint32_t>(size));
        ASSERT_EQ(detect(empty), plain_crc_search(empty));
        for (std::size_t at = 0; at + 48 <= size; ++at) {
            SCOPED_TRACE(at);
            Bytes b = empty;
            put_crc_window(b, at);
            if (at + 120 <= size) put32(b, at + 116, 0x03000101u + static_cast<std::uint32_t>(at));
            const Hits expected = plain_crc_search(b);
            if (at % 2 == 0 && at + 120 <= size) {
                ASSERT_EQ(expected.size(), 1u);
            }
            ASSERT_EQ(detect(b), expected);
            if (at >= 200) {
                put_crc_window(b, at - 200 + (at % 2));
                put32(b, at - 200 + (at % 2) + 116, 0x02000004u);
                ASSERT_EQ(detect(b), plain_crc_search(b));
            }
        }
    }
}

// A 32 MiB image: the driver's literal pool in its last bytes, and without a
// pool the fallback's window near its end; an image of noise finds nothing.
TEST(Mp2kDetect, DriverNearTheEndOfA32MiBImage) {
    constexpr std::size_t kSize = 32u << 20;
    Bytes b = noise(kSize, 7);
    EXPECT_TRUE(detect(b).empty());
    put_crc_window(b, kSize - 200);
    put32(b, kSize - 200 + 116, 0x03007001u);
    EXPECT_EQ(detect(b), (Hits{{kSize - 200, 0x03007001u}}));
    put_pool(b, kSize - 20, 0x03001000u);
    EXPECT_EQ(detect(b), (Hits{{kSize - 20, 0x03001000u}}));
}

// The search split into stretches finds what one search finds, wherever the
// stretches part (odd places too, and inside a pool or a window): pools in
// several stretches, more than four routines, a routine twice, a window
// across a boundary, an earlier window whose routine lies outside RAM.
TEST(Mp2kDetect, StretchesCombinedFindWhatOneSearchFinds) {
    constexpr std::size_t kSize = 4096;
    struct Image {
        const char* name;
        Bytes bytes;
    };
    std::vector<Image> images;
    images.push_back({"noise", noise(kSize, 3)});
    {
        Bytes b = noise(kSize, 4);
        const std::uint32_t routines[] = {0x03001001, 0x03002000, 0x03001001, 0x02003000, 0x03004001, 0x03005000};
        for (std::size_t i = 0; i < 6; ++i) put_pool(b, 200 + 600 * i, routines[i]);
        images.push_back({"six pools, a routine twice", b});
    }
    for (const std::size_t at : {std::size_t{1022}, std::size_t{1024}, std::size_t{2046}}) {
        Bytes b = noise(kSize, 5);
        put_crc_window(b, at);
        put32(b, at + 116, 0x03006001);
        images.push_back({"a window", b});
        put_crc_window(b, 300);
        put32(b, 300 + 116, 0x08000000);
        images.push_back({"an earlier window outside RAM", b});
    }
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        const std::uint8_t* rom = image.bytes.data();
        const Hits whole = detect(image.bytes);
        const std::vector<std::vector<std::uint64_t>> partings = {
            {}, {2048}, {1023}, {1024, 1030}, {1, 2, 3}, {210, 2010}, {700, 1300, 2050, 3001}, {0, kSize}};
        // A stretch is searched in an image whose bytes from its reach on
        // are not read yet: it must find what it finds in the whole image.
        const auto search = [&image, kSize](std::uint64_t begin, std::uint64_t end) {
            Bytes cut = image.bytes;
            const std::uint64_t reach = std::min<std::uint64_t>(kSize, end + gba::kMp2kStretchReach);
            std::fill(cut.begin() + static_cast<std::ptrdiff_t>(reach), cut.end(), std::uint8_t{0});
            return gba::mp2k_search_stretch(cut.data(), kSize, begin, end);
        };
        for (const std::vector<std::uint64_t>& parting : partings) {
            std::vector<gba::Mp2kStretchFinds> stretches;
            std::uint64_t begin = 0;
            for (const std::uint64_t end : parting) {
                stretches.push_back(search(begin, end));
                begin = end;
            }
            stretches.push_back(search(begin, kSize));
            Hits split;
            for (const gba::Mp2kSig& sig : gba::mp2k_combine(rom, kSize, stretches)) {
                split.push_back({sig.sound_main_off, sig.sound_main_ram});
            }
            EXPECT_EQ(split, whole) << parting.size() << " partings from " << (parting.empty() ? 0 : parting[0]);
        }
    }
    EXPECT_EQ(detect(images[1].bytes), (Hits{{200, 0x03001001}, {800, 0x03002000}, {2000, 0x02003000}, {2600, 0x03004001}}));
}

// A small JSON reader: enough to prove a document well formed and read its
// members back.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json& operator[](const std::string& key) const { return members.at(key); }
    const Json& operator[](std::size_t i) const { return items.at(i); }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : t_(text) {}

    // Parses one document starting at `at`; false on any syntax error.
    bool document(std::size_t& at, Json& out) {
        i_ = at;
        if (!value(out)) return false;
        at = i_;
        return true;
    }

private:
    bool value(Json& out) {
        if (i_ >= t_.size()) return false;
        const char c = t_[i_];
        if (c == '{') return object(out);
        if (c == '[') return array(out);
        if (c == '"') {
            out.kind = Json::kString;
            return string(out.s);
        }
        if (literal("true")) return out.kind = Json::kBool, out.b = true;
        if (literal("false")) return out.kind = Json::kBool, true;
        if (literal("null")) return true;
        return number(out);
    }
    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (t_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    bool number(Json& out) {
        const std::size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.')) ++i_;
        if (i_ == start) return false;
        out.kind = Json::kNumber;
        out.n = std::stod(t_.substr(start, i_ - start));
        return true;
    }
    bool string(std::string& out) {
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            if (t_[i_] == '\\' || static_cast<unsigned char>(t_[i_]) < 0x20) return false;
            out += t_[i_++];
        }
        if (i_ >= t_.size()) return false;
        ++i_;
        return true;
    }
    bool array(Json& out) {
        out.kind = Json::kArray;
        ++i_;
        if (i_ < t_.size() && t_[i_] == ']') return ++i_, true;
        for (;;) {
            out.items.emplace_back();
            if (!value(out.items.back())) return false;
            if (i_ >= t_.size()) return false;
            if (t_[i_] == ']') return ++i_, true;
            if (t_[i_++] != ',') return false;
        }
    }
    bool object(Json& out) {
        out.kind = Json::kObject;
        ++i_;
        if (i_ < t_.size() && t_[i_] == '}') return ++i_, true;
        for (;;) {
            std::string key;
            if (i_ >= t_.size() || t_[i_] != '"' || !string(key)) return false;
            if (i_ >= t_.size() || t_[i_++] != ':') return false;
            if (!value(out.members[key])) return false;
            if (i_ >= t_.size()) return false;
            if (t_[i_] == '}') return ++i_, true;
            if (t_[i_++] != ',') return false;
        }
    }

    const std::string& t_;
    std::size_t i_ = 0;
};

// Every document in `text`, back to back; fails the test on a syntax error.
std::vector<Json> parse_documents(const std::string& text) {
    std::vector<Json> docs;
    JsonReader reader(text);
    for (std::size_t at = 0; at < text.size();) {
        docs.emplace_back();
        if (!reader.document(at, docs.back())) {
            ADD_FAILURE() << "not JSON at " << at << ": " << text;
            break;
        }
    }
    return docs;
}

class Mp2kDump : public ::testing::Test {
protected:
    static constexpr std::uint32_t kInfo = 0x03001000;

    void SetUp() override {
        bus = std::make_unique<gba::GbaBus>();
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        w32(0x03007FF0, kInfo);
        w32(kInfo, 0x68736D54);
        w8(kInfo + 5, 0xA5);   // reverb 0x25 with the enable bit
        w8(kInfo + 6, 4);
        w8(kInfo + 7, 0x3C);   // master volume 12
        w32(kInfo + 0x10, 224);
        w32(kInfo + 0x14, 13379);
    }

    std::uint8_t* at(std::uint32_t address) {
        if ((address >> 24) == 2) return bus->ewram + (address & 0x3FFFF);
        if ((address >> 24) == 3) return bus->iwram + (address & 0x7FFF);
        return rom.data() + (address & 0xFFFF);
    }
    void w8(std::uint32_t address, std::uint8_t v) { *at(address) = v; }
    void w16(std::uint32_t address, std::uint16_t v) { std::memcpy(at(address), &v, 2); }
    void w32(std::uint32_t address, std::uint32_t v) { std::memcpy(at(address), &v, 4); }

    std::uint32_t channel(int i) const { return kInfo + 0x50 + 64 * static_cast<std::uint32_t>(i); }
    void set_channel(int i, std::uint8_t status, std::uint8_t type, std::uint32_t wav, std::uint32_t count = 0) {
        w8(channel(i), status);
        w8(channel(i) + 1, type);
        w32(channel(i) + 0x18, count);
        w32(channel(i) + 0x24, wav);
    }
    void set_wave(std::uint32_t wav, std::uint16_t flags, std::uint32_t loop, std::uint32_t size) {
        w16(wav + 2, flags);
        w32(wav + 8, loop);
        w32(wav + 12, size);
    }

    Json dump() {
        std::string out;
        gba::mp2k_dump_live(*bus, out);
        std::vector<Json> docs = parse_documents(out);
        EXPECT_EQ(docs.size(), 1u);
        return docs.empty() ? Json{} : docs[0];
    }

    Bytes rom = Bytes(0x10000);
    std::unique_ptr<gba::GbaBus> bus;
};

TEST_F(Mp2kDump, PointerOutsideRamGivesTheShortDocument) {
    w32(0x03007FF0, 0x04000000);
    std::string out;
    gba::mp2k_dump_live(*bus, out);
    EXPECT_EQ(out,
              "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x04000000 out of RAM\","
              "\"sound_info\":67108864}");
}

TEST_F(Mp2kDump, HeaderFields) {
    const Json d = dump();
    EXPECT_TRUE(d["ok"].b);
    EXPECT_EQ(d["sound_info"].n, kInfo);
    EXPECT_TRUE(d["live"].b);
    EXPECT_EQ(d["master_vol"].n, 12);
    EXPECT_EQ(d["reverb"].n, 0x25);
    EXPECT_EQ(d["max_chans"].n, 4);
    EXPECT_EQ(d["pcm_freq"].n, 13379);
    EXPECT_EQ(d["spv"].n, 224);
    EXPECT_FALSE(d["any_corrupt"].b);
    ASSERT_EQ(d["channels"].items.size(), 12u);
    w32(kInfo, 0);
    EXPECT_FALSE(dump()["live"].b);
}

TEST_F(Mp2kDump, ChannelCountShownClampedWithTwelveChannelsAlways) {
    for (auto [stored, shown] : {std::pair{0, 1}, std::pair{12, 12}, std::pair{200, 12}}) {
        w8(kInfo + 6, static_cast<std::uint8_t>(stored));
        const Json d = dump();
        EXPECT_EQ(d["max_chans"].n, shown);
        EXPECT_EQ(d["channels"].items.size(), 12u);
        EXPECT_EQ(d["channels"][11]["ch"].n, 11);
    }
}

TEST_F(Mp2kDump, ChannelHealth) {
    const std::uint32_t good = 0x08000100, empty = 0x02001000, looped = 0x03002000;
    set_wave(good, 0, 0, 1000);
    set_wave(empty, 0, 0, 0);
    set_wave(looped, 0x4000, 10, 100);
    struct Case {
        const char* name;
        std::uint8_t status, type;
        std::uint32_t wav, count;
        bool active, region_ok, hdr_ok, loop, corrupt;
    };
    const Case cases[] = {
        {"inactive, wave pointer 0", 0x00, 0, 0, 0, false, false, false, false, false},
        {"active PSG tone, wave pointer 0", 0x80, 1, 0, 0, true, false, false, false, false},
        {"active sample, good ROM wave", 0x03, 0, good, 500, true, true, true, false, false},
        {"active sample, looping RAM wave", 0x40, 0, looped, 4, true, true, true, true, false},
        {"active sample, wave size 0", 0x80, 0, empty, 0, true, true, false, false, true},
        {"active sample, wave pointer 0", 0x80, 0, 0, 0, true, false, false, false, true},
        {"active sample, position past ROM", 0x80, 0, good, 0x06000000, true, true, true, false, true},
        {"echo phase counts as active", 0x04, 0, 0, 0, true, false, false, false, true},
        {"status bits 3-5 alone are silent", 0x38, 0, 0, 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_channel(2, c.status, c.type, c.wav, c.count);
        const Json d = dump();
        const Json& ch = d["channels"][2];
        EXPECT_EQ(ch["active"].b, c.active);
        EXPECT_EQ(ch["wav_region_ok"].b, c.region_ok);
        EXPECT_EQ(ch["wav_hdr_ok"].b, c.hdr_ok);
        EXPECT_EQ(ch["loop"].b, c.loop);
        EXPECT_EQ(ch["corrupt"].b, c.corrupt);
        EXPECT_EQ(d["any_corrupt"].b, c.corrupt);
        EXPECT_EQ(ch["wav"].n, c.wav);
        EXPECT_EQ(ch["count"].n, c.count);
    }
}

TEST_F(Mp2kDump, TwoDumpsAppendTwoDocumentsAndTouchNoDevice) {
    bus->save.eeprom_enabled = true;
    w32(channel(0) + 0x24, 0x0D000000);  // a wave "in" EEPROM space: peeked from the image, never the chip
    std::string out = "prefix:";
    gba::mp2k_dump_live(*bus, out);
    gba::mp2k_dump_live(*bus, out);
    ASSERT_EQ(out.rfind("prefix:", 0), 0u);
    EXPECT_EQ(parse_documents(out.substr(7)).size(), 2u);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

}  // namespace
