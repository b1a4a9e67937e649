/*
 * Checks how an update request's 160 bytes come from raw data or from a package name, and how the
 * name is read back out of the 32-byte field at offset 128. requestBytes() lays out the input,
 * fromData() cuts or pads it to 160 bytes, and packageName() then gives a name, an empty name or
 * nothing. The rule for acceptable names and the archive's file name are checked on plain strings,
 * apart from any request.
 */
#include "update/UpdateRequest.h"

#include <gtest/gtest.h>

#include <vector>

namespace pavona {
namespace {

// The bound on `size` lets a test ask for less than the field's start: with 100 no name byte is
// written. With 400 the bytes from 160 on are 0xAB again. A 32-character name leaves no zero byte
// in the field.
std::vector<std::uint8_t> requestBytes(std::size_t size, std::string_view nameAt128)
{
    std::vector<std::uint8_t> bytes(size, 0xAB);  // the updater's own part is anything
    for (std::size_t i = 0; i < 32 && 128 + i < size; ++i)
        bytes[128 + i] = i < nameAt128.size() ? static_cast<std::uint8_t>(nameAt128[i]) : 0;
    return bytes;
}

TEST(UpdateRequest, TakesTheNameFromOffset128)
{
    const auto request = UpdateRequest::fromData(requestBytes(160, "PkgA"));
    ASSERT_TRUE(request.packageName());
    EXPECT_EQ(*request.packageName(), "PkgA");
}

TEST(UpdateRequest, AShortRequestHasAnEmptyName)
{
    const auto request = UpdateRequest::fromData(requestBytes(100, ""));
    ASSERT_TRUE(request.packageName());
    EXPECT_EQ(*request.packageName(), "");
    // Byte 99 is the last one given and byte 100 the first one filled in. The zeros reach the name
    // field as well, so it reads as an empty name and not as a missing one.
    EXPECT_EQ(request.bytes[99], 0xAB);
    EXPECT_EQ(request.bytes[100], 0);
}

TEST(UpdateRequest, OnlyTheFirst160BytesAreTaken)
{
    // A name field filled up to byte 159 and continued beyond: the zero byte at 160 is not seen.
    std::vector<std::uint8_t> bytes(400, 0);
    for (std::size_t i = 128; i < 200; ++i) bytes[i] = 'x';
    const auto request = UpdateRequest::fromData(bytes);
    EXPECT_EQ(request.bytes.size(), 160u);
    EXPECT_FALSE(request.packageName());

    const auto named = UpdateRequest::fromData(requestBytes(400, "PkgB"));
    EXPECT_EQ(named.packageName().value_or("?"), "PkgB");
}

TEST(UpdateRequest, ANameFieldWithoutZeroByteHasNoName)
{
    const auto request = UpdateRequest::fromData(requestBytes(160, std::string(32, 'n')));
    EXPECT_FALSE(request.packageName());
    // 31 characters and the zero byte still fit.
    const auto fits = UpdateRequest::fromData(requestBytes(160, std::string(31, 'n')));
    EXPECT_EQ(fits.packageName().value_or("?"), std::string(31, 'n'));
}

TEST(UpdateRequest, FromPackageNameFillsOnlyTheNameField)
{
    const auto request = UpdateRequest::fromPackageName("PkgA");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->packageName().value_or("?"), "PkgA");
    for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(request->bytes[i], 0) << i;
    EXPECT_FALSE(UpdateRequest::fromPackageName(std::string(32, 'n')));
}

TEST(PackageName, OnlyPlainShortFileNamesAreAccepted)
{
    struct Case {
        std::string name;
        bool accepted;
    };
    // A 27-character name makes 31 characters with ".zip" behind it. The name with a zero byte
    // inside needs its length spelled out, since a plain literal would end at "Pkg".
    const Case cases[] = {
        {"PkgA", true},
        {"pavona-1.02_x86", true},
        {std::string(27, 'a'), true},
        {"a..b", false},
        {std::string(28, 'a'), false},
        {"", false},
        {"sub/PkgA", false},
        {"/PkgA", false},
        {"..", false},
        {std::string("Pkg\0A", 5), false},
        {"Pkg\nA", false},
        {"Pkg\x1f", false},
        {"Pkg\x7f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(!packageNameProblem(c.name).has_value(), c.accepted);
    }
    EXPECT_EQ(packageNameProblem(std::string(28, 'a')).value_or(""), "the package name is longer than 27 bytes");
}

TEST(PackageName, TheArchiveIsTheNameWithZip)
{
    EXPECT_EQ(archiveFileName("PkgA"), "PkgA.zip");
}

}  // namespace
}  // namespace pavona
