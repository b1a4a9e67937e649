/*
 * Checks what the updater accepts, first by its small checks and then by its real work in a
 * scratch folder. A zip entry is judged by name, type and mode against rules written out here,
 * then packed into a one-entry archive and unpacked, and the tree left behind is searched. An
 * update request is compared with its raw bytes, its name is tested, and it is submitted where no
 * archive exists. Both checks share one scratch folder per process and expect its program folder
 * to be empty, so the zip check clears it at the end.
 */
#include "FuzzBodies.h"

#include "update/UnzipPackage.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateRequest.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace pavona::fuzz {

namespace {

// A scratch folder per process: root/program is the program folder, root itself must never
// get anything else.
struct Scratch {
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pavona-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so root can be set from pattern
        // only after the call.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        program = root / "program";
        std::filesystem::create_directory(program);
    }
    ~Scratch()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
    std::filesystem::path program;
};

Scratch& scratch()
{
    // Made on first use and removed when the process ends, so inputs do not pay for a new folder
    // each.
    static Scratch s;
    return s;
}

// The name's components as a reader of the archive would split them.
[[nodiscard]] bool hasParentComponent(std::string_view name)
{
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return true;
        start = slash + 1;
    }
    return false;
}

// Returns false when the library cannot make the archive. The caller treats that as nothing to
// test, not as a broken rule.
[[nodiscard]] bool writeOneEntryArchive(const std::filesystem::path& path, const std::string& name,
                                        std::uint8_t opsys, std::uint32_t attributes)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    static const char kContent[] = "x";
    // The last argument 0 tells libzip not to free the buffer, which is static and so still there
    // when zip_close reads it.
    zip_source_t* source = zip_source_buffer(archive, kContent, 1, 0);
    const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) {
        // The archive owns the source only after a successful add, so it is freed here by hand
        // when the add failed.
        if (source) zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, opsys, attributes) != 0 ||
        zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it must still be discarded to release it.
        zip_discard(archive);
        return false;
    }
    return true;
}

// What the unpacking left: anything beside the program folder, a temporary file, or a program
// file others may write.
[[nodiscard]] std::string checkUnpackedTree(const Scratch& s)
{
    for (const auto& entry : std::filesystem::directory_iterator(s.root))
        if (entry.path().filename() != "program") return "something landed outside the program folder";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.program)) {
        struct stat info {};
        // lstat looks at the entry itself; stat would follow a link and the link test below could
        // not see it.
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        if (isUpdateTemporaryName(entry.path().filename().native())) return "a temporary file was left behind";
        if (S_ISLNK(info.st_mode)) return "the unpacking made a symbolic link";
        if (S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID)) != 0)
            return "a program file others may write, or with a set-id bit";
    }
    return "";
}

}  // namespace

std::string checkZipEntry(const std::uint8_t* data, std::size_t size)
{
    if (size < 5) return "";
    const std::uint8_t opsys = data[0];
    std::uint32_t attributes = 0;
    // The attributes start at an odd offset, so they are copied instead of read through a pointer
    // that may be misaligned.
    std::memcpy(&attributes, data + 1, sizeof attributes);
    // Archive names are C strings.
    const auto* nameStart = reinterpret_cast<const char*>(data + 5);
    // Bytes after the first zero are ignored, so the name checked is the one libzip gets through
    // c_str.
    const std::string name(nameStart, std::find(nameStart, nameStart + (size - 5), '\0'));

    const std::optional<std::string> nameProblem = entryNameProblem(name);
    // This is the rule written a second time, independent of the code under test. Setting bit 0x20
    // folds letter case, so "C:" and "c:" both count as a drive prefix.
    const bool unsafeName = name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
                            (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) ||
                            hasParentComponent(name);
    if (nameProblem.has_value() != unsafeName) return "the name check disagrees about \"" + name + "\"";
    if (nameProblem && nameProblem->empty()) return "a name refused without a reason";
    if (!nameProblem) {
        const std::filesystem::path landed = (std::filesystem::path("/program") / name).lexically_normal();
        if (landed.string().rfind("/program", 0) != 0) return "an accepted name lands outside: " + name;
    }

    // The upper 16 bits carry the Unix mode: 0x81A40000 gives 0100644, whose type part is a
    // regular file.
    const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    const bool plainType = opsys != ZIP_OPSYS_UNIX || type == 0 || type == S_IFREG || type == S_IFDIR;
    const std::optional<std::string> typeProblem = entryTypeProblem(opsys, attributes);
    if (typeProblem.has_value() == plainType) return "the type check disagrees";
    if (opsys == ZIP_OPSYS_UNIX && type == S_IFLNK && typeProblem != "symbolic link") return "a link not called one";

    // Zero here stands for no usable permissions, either from another system or from a Unix entry
    // with none set.
    const mode_t archived = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) & 0777 : 0;
    // Each entry is tried as a new file and as a replacement for one with arbitrary permission
    // bits, set-id bits included.
    for (const std::optional<mode_t> existing : {std::optional<mode_t>(), std::optional<mode_t>(attributes & 07777)}) {
        const mode_t mode = programFileMode(opsys, attributes, existing);
        if ((mode & ~static_cast<mode_t>(0755)) != 0) return "a program file mode others may write";
        // Archived 0777 must come out as 0755: the write bits of group and others go, the rest
        // stays.
        if (archived != 0 && mode != (archived & 0755)) return "the archive's permission bits were not kept";
        if (archived == 0 && !existing && mode != 0644) return "a new file without a mode is not 0644";
    }

    // The whole way through, for names short enough to make files of.
    if (name.size() > 400) return "";
    Scratch& s = scratch();
    if (!writeOneEntryArchive(s.program / "PkgF.zip", name, opsys, attributes)) return "";
    const UnzipResult result = UnzipPackage(s.program, "PkgF.zip");
    std::error_code ignored;
    // The archive lies in the program folder itself, so it must go before the folder is searched
    // and tested for emptiness.
    std::filesystem::remove(s.program / "PkgF.zip", ignored);
    const bool refused = nameProblem || typeProblem;
    std::string broken;
    // Only UnsafeEntry is tied to the checks above. An accepted entry may still fail to unpack for
    // another reason, such as a name the file system cannot hold.
    if (refused && result != UnzipResult::UnsafeEntry) broken = "a refused entry was not refused by the unpacking";
    if (!refused && result == UnzipResult::UnsafeEntry) broken = "an accepted entry was refused by the unpacking";
    if (broken.empty()) broken = checkUnpackedTree(s);
    if (refused && broken.empty() && !std::filesystem::is_empty(s.program)) broken = "a refused archive wrote something";
    // The folder is shared with the next input, so it is emptied whether or not a rule broke.
    for (const auto& entry : std::filesystem::directory_iterator(s.program)) std::filesystem::remove_all(entry.path(), ignored);
    return broken;
}

std::string checkUpdateRequest(const std::uint8_t* data, std::size_t size)
{
    const UpdateRequest request = UpdateRequest::fromData(std::span(data, size));
    // Every byte of the request is compared: bytes past the input must be zero, and input past the
    // request size is not looked at.
    for (std::size_t i = 0; i < kUpdateRequestSize; ++i)
        if (request.bytes[i] != (i < size ? data[i] : 0)) return "byte " + std::to_string(i) + " not taken as sent";

    const auto* field = request.bytes.data() + 128;
    // The name field is 32 bytes, 128 to 159. Without a zero byte in it, find returns the end of
    // the field and no name may be given.
    const auto* zero = std::find(field, field + 32, std::uint8_t{0});
    const std::optional<std::string> name = request.packageName();
    if (name.has_value() != (zero != field + 32)) return "a name without its zero byte, or none with one";
    if (!name) return "";
    if (*name != std::string(field, zero)) return "the name is not the text before the zero byte";

    const std::optional<std::string> problem = packageNameProblem(*name);
    if (problem && problem->empty()) return "a name refused without a reason";
    if (!problem) {
        // The limit follows from the field: 27 bytes, 4 for ".zip" and a zero byte make 32.
        if (name->empty() || name->size() > 27) return "an accepted name of " + std::to_string(name->size()) + " bytes";
        if (name->find('/') != std::string::npos || name->find("..") != std::string::npos) return "an accepted path";
        for (const char c : *name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "an accepted control character";
        const std::string archive = archiveFileName(*name);
        if (archive != *name + ".zip" || archive.size() + 1 > 32) return "the archive name does not fit its field";
        // The round trip compares names, not whole requests, since the fuzzed one may hold other
        // bytes before and after its name.
        const std::optional<UpdateRequest> again = UpdateRequest::fromPackageName(*name);
        if (!again || again->packageName() != name) return "the name does not make the same request again";
        if (std::any_of(again->bytes.begin(), again->bytes.begin() + 128, [](std::uint8_t b) { return b != 0; }))
            return "a request from a name fills the updater's part";
    }

    // No archive lies in the scratch program folder: whatever the request, nothing is taken and
    // the refusal says why.
    static UpdateInstaller installer(InstallSetup{scratch().program, "/nonexistent-proc", 0});
    const SubmitResult result = installer.submit(request);
    if (result.taken) return "a request without an archive was taken";
    if (result.problem.empty()) return "a refusal without a reason";
    if (!std::filesystem::is_empty(scratch().program)) return "a refused request wrote into the program folder";
    return "";
}

}  // namespace pavona::fuzz
