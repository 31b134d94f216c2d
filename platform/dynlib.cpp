#include "platform/dynlib.h"

#include <dlfcn.h>

namespace vantor {

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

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
