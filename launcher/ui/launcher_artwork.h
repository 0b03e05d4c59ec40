// The cover files of a disc: the images in the artwork folder's sub-folder
// named after the disc's serial, best first. Reads the disk only; no state.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// The covers of `key` under `folder`, front covers first; empty for a bad
// key, a folder that cannot be read, or any failure inside.
std::vector<std::filesystem::path> scan(const std::filesystem::path& folder, const std::string& key);
// 0 front, 1 back, 2 disc, 3 any other cover, by the file's name.
int rank(const std::filesystem::path& file);

}  // namespace launcher_artwork
