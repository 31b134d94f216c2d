/*
 * Finds a shared library by bare name in the loader's search folders, checks whether an ELF file
 * defines a symbol, and wraps dlopen and dlsym in a handle that closes on destruction.
 * find_library_file searches LD_LIBRARY_PATH, then the folders of /etc/ld.so.conf and its
 * includes, then fixed system folders. Paths here are UTF-8 and are converted with utf8_to_gbk
 * before reaching the file helpers. library_file_defines reads the file rather than loading it.
 * Each of its reads goes through bounds checks, so a short or damaged file yields unreadable.
 */
#include "platform/dynlib.h"

#include "platform/codepage.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <glob.h>
#include <optional>
#include <string_view>
#include <vector>

namespace vantor {
namespace {

constexpr const char* loader_configuration = "/etc/ld.so.conf";
// The loader's own folders, searched last (Debian's multiarch folders first).
constexpr const char* system_library_folders[] = {"/lib/" VANTOR_MULTIARCH,
                                                  "/usr/lib/" VANTOR_MULTIARCH,
                                                  "/lib",
                                                  "/usr/lib",
                                                  "/lib64",
                                                  "/usr/lib64"};
// A shared library larger than this is not read for its symbols.
constexpr std::size_t library_read_limit = 256u * 1024u * 1024u;

// Strips spaces, tabs and CR at both ends; a blank text gives an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The folders a loader configuration file names, following its "include" lines.
void configured_folders(const std::string& file, int depth, std::vector<std::string>& out) {
    // At most 1 MiB is read. Include chains deeper than eight levels are cut off, which also ends
    // a file that includes itself.
    const std::optional<std::string> text = read_regular_file(utf8_to_gbk(file), 1u << 20);
    if (!text || depth > 8) {
        return;
    }
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            end = text->size();
        }
        std::string line = trimmed(std::string_view(*text).substr(start, end - start));
        start = end + 1;
        line = trimmed(line.substr(0, line.find('#')));
        if (line.rfind("include", 0) == 0 && line.size() > 7 &&
            (line[7] == ' ' || line[7] == '\t')) {
            std::string pattern = trimmed(line.substr(8));
            if (!pattern.empty() && pattern.front() != '/') {
                pattern = "/etc/" + pattern;
            }
            glob_t found{};
            // Each file the pattern matches is read in turn; a pattern matching nothing adds no
            // folders.
            if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
                for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                    configured_folders(found.gl_pathv[i], depth + 1, out);
                }
            }
            ::globfree(&found);
        } else if (!line.empty() && line.front() == '/') {
            out.push_back(line);
        }
    }
}

// A bounded read of a little-endian value of type T at `offset`; nullopt past the end.
template <typename T> std::optional<T> read_at(std::string_view bytes, std::uint64_t offset) {
    // The offset is tested before the subtraction, so the subtraction cannot wrap. With 100 bytes,
    // offset 96 and an 8-byte T, 4 bytes remain, which gives nullopt.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

} // namespace

std::string find_library_file(const std::string& name) {
    // A name with a slash is a path, not a search, and gives an empty result.
    if (name.empty() || name.find('/') != std::string::npos) {
        return {};
    }
    std::vector<std::string> folders;
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            // Entries are split at ':' or ';'.
            const std::size_t colon = rest.find_first_of(":;");
            const std::string_view folder = rest.substr(0, colon);
            // An empty entry is the working directory, as the loader takes it.
            folders.emplace_back(folder.empty() ? "." : folder);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    configured_folders(loader_configuration, 0, folders);
    folders.insert(folders.end(), std::begin(system_library_folders),
                   std::end(system_library_folders));
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + name;
        // The first candidate wins, and it must be a regular file or a symlink. A symlink counts
        // only when resolved_path gives a non-empty result.
        const EntryKind kind = entry_kind(utf8_to_gbk(candidate));
        if (kind == EntryKind::regular || kind == EntryKind::symlink) {
            if (!resolved_path(utf8_to_gbk(candidate)).empty()) {
                return candidate;
            }
        }
    }
    return {};
}

SymbolLookup library_file_defines(const std::string& native_path, const std::string& name) {
    const std::optional<std::string> file =
        read_regular_file(utf8_to_gbk(native_path), library_read_limit);
    // Only 64-bit little-endian ELF files are read; anything else is unreadable.
    if (!file || file->size() < sizeof(Elf64_Ehdr) || file->compare(0, 4, ELFMAG) != 0 ||
        (*file)[EI_CLASS] != ELFCLASS64 || (*file)[EI_DATA] != ELFDATA2LSB) {
        return SymbolLookup::unreadable;
    }
    const std::string_view bytes = *file;
    const auto header = read_at<Elf64_Ehdr>(bytes, 0);
    if (!header || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return SymbolLookup::unreadable;
    }
    // An index at or past e_shnum gives nullopt, as does a header that lies outside the file.
    const auto section = [&](std::uint64_t index) {
        return index < header->e_shnum
                   ? read_at<Elf64_Shdr>(bytes, header->e_shoff + index * sizeof(Elf64_Shdr))
                   : std::nullopt;
    };
    for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
        const auto symbols = section(i);
        if (!symbols) {
            return SymbolLookup::unreadable;
        }
        if (symbols->sh_type != SHT_DYNSYM) {
            continue;
        }
        // sh_link names the symbol table's string table, and that table must lie wholly inside the
        // file.
        const auto strings = section(symbols->sh_link);
        if (!strings || strings->sh_offset > bytes.size() ||
            strings->sh_size > bytes.size() - strings->sh_offset) {
            return SymbolLookup::unreadable;
        }
        const std::string_view names = bytes.substr(strings->sh_offset, strings->sh_size);
        const std::uint64_t count = symbols->sh_size / sizeof(Elf64_Sym);
        // Entry 0 is the reserved null symbol. The count rounds down, so a partial last entry is
        // not read.
        for (std::uint64_t k = 1; k < count; ++k) {
            const auto symbol =
                read_at<Elf64_Sym>(bytes, symbols->sh_offset + k * sizeof(Elf64_Sym));
            if (!symbol) {
                return SymbolLookup::unreadable;
            }
            const unsigned binding = ELF64_ST_BIND(symbol->st_info);
            // Undefined entries are imports, not definitions. Only global and weak bindings count,
            // and a name offset outside the string table is skipped.
            if (symbol->st_shndx == SHN_UNDEF || symbol->st_name >= names.size() ||
                (binding != STB_GLOBAL && binding != STB_WEAK)) {
                continue;
            }
            const std::string_view rest = names.substr(symbol->st_name);
            // A name runs to its NUL, or to the end of the table when it has none.
            if (rest.substr(0, rest.find('\0')) == name) {
                return SymbolLookup::defined;
            }
        }
        // The first dynamic symbol table decides. A file without one is unreadable.
        return SymbolLookup::missing;
    }
    return SymbolLookup::unreadable;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

// A handle already open is closed first, and error_ is cleared, so the object reflects the last
// open only.
bool DynamicLibrary::open(const std::string& native_path) {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    error_.clear();
    if (native_path.empty()) {
        error_ = "empty library name";
        return false;
    }
    // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here rather than at
    // the first call. RTLD_LOCAL keeps the library's symbols from resolving those of libraries
    // loaded later.
    handle_ = ::dlopen(native_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = ::dlerror();
        error_ = message != nullptr ? message : "dlopen failed";
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(handle_, name);
}

} // namespace vantor
