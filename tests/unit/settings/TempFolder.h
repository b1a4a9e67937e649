/*
 * File helpers shared by the tests: a scratch folder tied to an object's lifetime, and free
 * functions that write, read, list and stat what is in it. Failures mostly come back as values
 * that no expected result matches, so the comparison in the test reports them.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace pavona::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string; the finished
        // name is then copied to path_.
        std::string pattern = (std::filesystem::temp_directory_path() / "pavona-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ec;
        // A test may have taken the owner's rights away, and without them the entries could not be
        // removed. The error code keeps the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The parent folder must exist already; an existing file is emptied first.
inline void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The file's bytes; "<missing>" when it cannot be opened, so a comparison with content fails.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::set<std::string> fileNames(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

inline unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    // No real result can equal this value, since the mask below leaves at most 07777.
    if (::stat(path.c_str(), &info) != 0) return 0xFFFFFFFFU;
    return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace pavona::test
