// A library planted where a program might load it.  Loading it runs its constructor, which
// writes the file that VANTOR_PLANTED_MARKER names: a test that must not load the library looks
// for that file.  It exports GetBmp, so that it passes for the photo decoder by its symbols.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void leave_the_mark() {
    const char* marker = std::getenv("VANTOR_PLANTED_MARKER");
    if (marker == nullptr || *marker == '\0') {
        return;
    }
    if (std::FILE* file = std::fopen(marker, "w")) {
        std::fputs("loaded\n", file);
        std::fclose(file);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int GetBmp(const char*, int) {
    return 0;
}
