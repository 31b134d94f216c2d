#pragma once
// A shared library loaded with dlopen.  Owns the handle; closes it on destruction unless
// release() handed it over to the process (the photo decoder is never unloaded).

#include <string>

namespace vantor {

// Finding a library without loading it (a library's constructors run at dlopen; the installers'
// check must see which file a name means, and whether it has an entry point, without running it).

// The file dlopen would load for a bare library name (no '/'), as a native path: the folders of
// LD_LIBRARY_PATH, then those /etc/ld.so.conf names (with the files it includes), then the
// system's own library folders.  The loader's cache is built from the same folders; a cache that
// is out of date is not looked at.  Empty when no folder holds a file of that name.
std::string find_library_file(const std::string& name);

// Whether the ELF shared library at `native_path` defines the dynamic symbol `name`, from the
// file's dynamic symbol table: the file is read (a regular file, no link followed at its name),
// never loaded.
enum class SymbolLookup { defined, missing, unreadable };
SymbolLookup library_file_defines(const std::string& native_path, const std::string& name);

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // native path or bare file name (normal search); true when loaded.
    bool open(const std::string& native_path);
    bool is_open() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    // Keeps the library loaded for the rest of the process.
    void release() { handle_ = nullptr; }
    std::string last_error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace vantor
