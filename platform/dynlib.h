#pragma once
// A shared library loaded with dlopen.  Owns the handle; closes it on destruction unless
// release() handed it over to the process (the photo decoder is never unloaded).

#include <string>

namespace vantor {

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
