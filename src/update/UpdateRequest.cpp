/*
 * Moves a package name into and out of the updater's fixed-size request block and judges whether
 * it may name a file. Reading and judging are separate steps: packageName() also returns empty or
 * unsuitable text. archiveFileName() checks nothing, so packageNameProblem() has to pass first.
 */
#include "update/UpdateRequest.h"

#include <algorithm>

namespace pavona {

UpdateRequest UpdateRequest::fromData(std::span<const std::uint8_t> data)
{
    UpdateRequest request;
    // 100 bytes of data stop short of the name field at 128, so the name reads as empty; 200 are
    // cut to 160.
    const std::size_t count = std::min(data.size(), request.bytes.size());
    std::copy_n(data.begin(), count, request.bytes.begin());
    return request;
}

std::optional<UpdateRequest> UpdateRequest::fromPackageName(std::string_view name)
{
    // 31 bytes still fit; the zero after them comes from the zeroed array.
    if (name.size() >= kPackageNameFieldSize) return std::nullopt;
    UpdateRequest request;
    std::copy(name.begin(), name.end(), request.bytes.begin() + kPackageNameOffset);
    return request;
}

std::optional<std::string> UpdateRequest::packageName() const
{
    const auto* field = bytes.data() + kPackageNameOffset;
    const auto* end = field + kPackageNameFieldSize;
    const auto* zero = std::find(field, end, std::uint8_t{0});
    if (zero == end) return std::nullopt;
    return std::string(field, zero);
}

std::optional<std::string> packageNameProblem(std::string_view name)
{
    if (name.empty()) return std::string("the package name is empty");
    if (name.size() > kMaxPackageNameLength)
        return "the package name is longer than " + std::to_string(kMaxPackageNameLength) + " bytes";
    if (name.find('/') != std::string_view::npos) return std::string("the package name contains \"/\"");
    if (name.find("..") != std::string_view::npos) return std::string("the package name contains \"..\"");
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control) return std::string("the package name contains a control character");
    return std::nullopt;
}

std::string archiveFileName(std::string_view packageName)
{
    std::string name(packageName);
    name += kArchiveExtension;
    return name;
}

}  // namespace pavona
