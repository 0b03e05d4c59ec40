#include "src/runtime/mods/mod_archive.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_catalog_scan.h"
#include "src/runtime/mods/mod_manifest.h"
#include "src/runtime/mods/mod_selection.h"

namespace korvane::mods {

namespace fs = std::filesystem;

namespace {

// One entry as the install unpacks it.
struct ArchiveEntry {
    u64 index = 0;
    std::string name;  // as stored, backslashes turned into slashes
    std::string relative;
    bool is_directory = false;
    u64 size = 0;
};

// The length of the UTF-8 sequence at `text`, 0 when it is not one.
size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<u8>(text[i]); };
    const u8 lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    u32 code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3f);
    }
    const u32 least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

bool plain_text(std::string_view name) {
    for (size_t at = 0; at < name.size();) {
        const u8 c = static_cast<u8>(name[at]);
        if (c < 0x20 || c == 0x7f || c == ':') return false;
        const size_t length = utf8_sequence(name.substr(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Opens the archive from its bytes (which must outlive it) and lists its
// entries, refusing what the install does not take.
bool open_archive(const std::vector<u8>& bytes, ZipArchive* out, std::vector<ArchiveEntry>* entries,
                  std::string* error) {
    if (bytes.size() < 22) {
        *error = "not a ZIP archive";
        return false;
    }
    zip_error_t why;
    zip_error_init(&why);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &why);
    zip_t* opened = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &why);
    const int code = zip_error_code_zip(&why);
    zip_error_fini(&why);
    if (opened == nullptr) {
        zip_source_free(source);
        *error = code == ZIP_ER_NOZIP ? "ZIP end record is missing" : "ZIP central directory is invalid";
        return false;
    }
    out->reset(opened);

    const zip_int64_t count = zip_get_num_entries(opened, 0);
    if (count < 0 || static_cast<u64>(count) > kArchiveEntryLimit) {
        *error = "ZIP central directory is invalid";
        return false;
    }
    u64 expanded = 0;
    entries->clear();
    for (u64 i = 0; i < static_cast<u64>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        const char* raw = zip_get_name(opened, i, ZIP_FL_ENC_RAW);
        const u64 wanted = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if (raw == nullptr || zip_stat_index(opened, i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & wanted) != wanted) {
            *error = "ZIP entry record is invalid";
            return false;
        }
        if (stat.encryption_method != ZIP_EM_NONE) {
            *error = "encrypted ZIP entries are not supported";
            return false;
        }
        if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
            *error = "ZIP compression method is not supported";
            return false;
        }
        ArchiveEntry entry;
        entry.index = i;
        entry.name = raw;
        for (char& c : entry.name) {
            if (c == '\\') c = '/';
        }
        if (!archive_entry_name(raw, &entry.relative, &entry.is_directory)) {
            *error = "unsafe ZIP path: " + entry.name;
            return false;
        }
        entry.size = stat.size;
        expanded += stat.size;
        if (stat.size > kArchiveExpandedLimit || expanded > kArchiveExpandedLimit) {
            *error = "expanded archive exceeds the size limit";
            return false;
        }
        if (stat.comp_method == ZIP_CM_STORE && stat.comp_size != stat.size) {
            *error = "stored ZIP entry has inconsistent size";
            return false;
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

// The entry's bytes, inflated and checked against its CRC-32 and size.
bool read_entry(zip_t* archive, const ArchiveEntry& entry, std::vector<u8>* data, std::string* error) {
    const ZipFile file(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        zip_error_t* why = zip_get_error(archive);
        *error = zip_error_code_zip(why) == ZIP_ER_CRC ? "ZIP entry checksum failed: " + entry.name
                                                       : "cannot inflate ZIP entry: " + entry.name;
        return false;
    }
    // One byte of room past the declared size shows data that runs longer;
    // the checksum is checked when the end of the data is read.
    data->assign(entry.size + 1, 0);
    u64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), data->data() + total, data->size() - total);
        if (n < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file.get()));
            *error = code == ZIP_ER_CRC ? "ZIP entry checksum failed: " + entry.name
                                        : "cannot inflate ZIP entry: " + entry.name;
            return false;
        }
        if (n == 0) break;
        total += static_cast<u64>(n);
        if (total > entry.size) break;
    }
    if (total != entry.size) {
        *error = "cannot inflate ZIP entry: " + entry.name;
        return false;
    }
    data->resize(entry.size);
    return true;
}

bool write_entry(const fs::path& target, const std::vector<u8>& data, const std::string& name, std::string* error) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        *error = "cannot create archive parent directory: " + ec.message();
        return false;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out.is_open() && !data.empty()) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        *error = "cannot extract archive entry: " + name;
        return false;
    }
    return true;
}

// A fresh staging folder in the mods folder.
bool make_staging(const fs::path& mods_dir, fs::path* staging, std::string* error) {
    std::error_code ec;
    fs::create_directories(mods_dir, ec);
    auto count = std::chrono::system_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt, ++count) {
        *staging = mods_dir / (".staging-" + std::to_string(count));
        if (fs::create_directory(*staging, ec)) return true;
        if (ec) break;
    }
    *error = "cannot create staging directory: " + (ec ? ec.message() : std::string("it exists already"));
    return false;
}

// A version text that names exactly one folder.
bool one_folder_name(const std::string& version) {
    return version != "." && version != ".." && version.find_first_of("/\\:") == std::string::npos;
}

// Unpacks and publishes; the staging folder is the caller's to remove.
bool unpack_and_publish(Runtime& runtime, zip_t* archive, const std::vector<ArchiveEntry>& entries,
                        const fs::path& staging, Package* package, std::string* error) {
    std::vector<u8> data;
    for (const ArchiveEntry& entry : entries) {
        const fs::path target = staging / entry.relative;
        if (entry.is_directory) {
            std::error_code ec;
            fs::create_directories(target, ec);
            if (ec) {
                *error = "cannot create archive directory: " + ec.message();
                return false;
            }
            continue;
        }
        if (!read_entry(archive, entry, &data, error) || !write_entry(target, data, entry.name, error)) return false;
    }
    if (!read_manifest(staging / "manifest.toml", package, error)) return false;
    if (!one_folder_name(package->version)) {
        *error = "manifest is missing required package fields";
        return false;
    }
    const fs::path published = runtime.mods_dir / "packages" / package->id / package->version;
    std::error_code ec;
    if (fs::symlink_status(published, ec).type() != fs::file_type::not_found) {
        *error = package->id + " " + package->version + " is already installed";
        return false;
    }
    fs::create_directories(published.parent_path(), ec);
    if (!ec) fs::rename(staging, published, ec);
    if (ec) {
        *error = "cannot publish installed package: " + ec.message();
        return false;
    }
    return true;
}

// Scans into a fresh catalog that replaces the runtime's only when complete.
bool rescan(Runtime& runtime, std::string* error) {
    Runtime fresh;
    fresh.mods_dir = runtime.mods_dir;
    if (!scan(fresh, error)) return false;
    runtime.packages = std::move(fresh.packages);
    runtime.catalog_diagnostics = std::move(fresh.catalog_diagnostics);
    return true;
}

}  // namespace

bool archive_entry_name(std::string_view stored, std::string* relative, bool* is_directory) {
    std::string name(stored);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    *is_directory = !name.empty() && name.back() == '/';
    if (*is_directory) name.pop_back();
    if (name.empty() || name.size() > kArchiveNameLimit || name.front() == '/' || !plain_text(name)) return false;
    std::vector<std::string_view> parts;
    for (size_t at = 0; at <= name.size();) {
        const size_t slash = std::min(name.find('/', at), name.size());
        const std::string_view part = std::string_view(name).substr(at, slash - at);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    if (parts.empty()) return false;
    relative->clear();
    for (const std::string_view part : parts) {
        if (!relative->empty()) *relative += '/';
        *relative += part;
    }
    return true;
}

int provider_install(void*, const char* archive_path) {
    if (archive_path == nullptr) return 0;
    Runtime& runtime = state();
    const fs::path path = archive_path;
    const auto fail = [&](std::string text) {
        runtime.last_error = std::move(text);
        return 0;
    };
    if (path.extension() != ".gbamod") return fail("GBA mod archives must use the .gbamod extension");
    std::vector<u8> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) return fail(error);
    ZipArchive archive;
    std::vector<ArchiveEntry> entries;
    if (!open_archive(bytes, &archive, &entries, &error)) return fail(error);
    const bool has_manifest = std::any_of(entries.begin(), entries.end(), [](const ArchiveEntry& e) {
        return !e.is_directory && e.name == "manifest.toml";
    });
    if (!has_manifest) return fail("archive has no root manifest.toml");

    fs::path staging;
    if (!make_staging(runtime.mods_dir, &staging, &error)) return fail(error);
    Package package;
    if (!unpack_and_publish(runtime, archive.get(), entries, staging, &package, &error)) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error);
    }
    archive.reset();

    // The package is installed: a failed rescan is only a warning, and the
    // catalog then stays as it was.
    std::string warning;
    rescan(runtime, &warning);
    runtime.selections[package.id].version = package.version;
    refresh_validation();
    runtime.last_error = warning;
    return 1;
}

int provider_remove(void*, const char* package_id, const char* version) {
    if (package_id == nullptr || version == nullptr) return 0;
    Runtime& runtime = state();
    const auto fail = [&](std::string text) {
        runtime.last_error = std::move(text);
        return 0;
    };
    const Package* in_use = selected_package(runtime, package_id);
    if (in_use != nullptr && in_use->version == version) {
        for (const Feature& feature : in_use->features) {
            if (feature_enabled(runtime, *in_use, feature)) return fail("Disable this package's features before removing it.");
        }
    }
    // An installed version, or one the scan skipped: a package whose
    // manifest broke can still be taken out from the MODS page.
    const auto installed = runtime.packages.find(std::string_view(package_id));
    const bool listed = installed != runtime.packages.end() && installed->second.count(std::string_view(version)) != 0;
    const bool skipped = std::any_of(runtime.catalog_diagnostics.begin(), runtime.catalog_diagnostics.end(),
                                     [&](const CatalogDiagnostic& d) { return d.package_id == package_id && d.version == version; });
    if (!listed && !skipped) return fail("Cannot remove package version.");
    const fs::path target = runtime.mods_dir / "packages" / package_id / version;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(target, ec)) || fs::remove_all(target, ec) == 0 || ec) {
        return fail("Cannot remove package version.");
    }
    std::string error;
    if (!rescan(runtime, &error)) return fail(error);
    refresh_validation();
    runtime.last_error.clear();
    return 1;
}

}  // namespace korvane::mods
