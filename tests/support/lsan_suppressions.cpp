// Leaks of libraries the tests load, not of ours, excused in the sanitizer build (no effect in
// other builds): psqlODBC keeps a few bytes of each logon, and libdbus (the desktop bus Qt looks
// for) a buffer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:psqlodbca.so\nleak:libdbus-1.so\n";
}
