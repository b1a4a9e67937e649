#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pavona::test {

// One entry of an archive a test builds. A mode makes it carry Unix attributes (type and
// permission bits), as archives made on Linux do; without one it carries none.
struct ArchiveEntry {
    std::string name;
    std::string content;
    std::optional<std::uint32_t> unixMode;
    bool folder = false;
};

inline ArchiveEntry file(std::string name, std::string content, std::optional<std::uint32_t> mode = std::nullopt)
{
    return {std::move(name), std::move(content), mode, false};
}
inline ArchiveEntry folder(std::string name) { return {std::move(name), {}, std::nullopt, true}; }
inline ArchiveEntry symlink(std::string name, std::string target)
{
    return {std::move(name), std::move(target), S_IFLNK | 0777, false};
}

// Writes the entries, in order, into a new archive at path; stored without compression so the
// tests can find an entry's bytes in the file. False when libzip refuses anything.
inline bool writeArchive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const ArchiveEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            if (source == nullptr) break;
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) break;
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0) break;
        if (entry.unixMode &&
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *entry.unixMode << 16) != 0)
            break;
        if (!entry.unixMode && zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, 0) != 0) break;
    }
    const bool complete = zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(entries.size());
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return complete;
}

}  // namespace pavona::test
