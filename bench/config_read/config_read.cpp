// config_read: what reading settings costs when config.ini holds one very long value.
//
//   config_read [--megabytes M] [--runs R] [--dir PARENT]
//
// Writes a config.ini into a temporary program directory under PARENT (default /dev/shm when it
// exists) whose [data] special-role-strings is M megabytes (default 10) of Chinese role words
// joined by ';', saved once in UTF-8 and once in GBK.  For each file it times, median of R runs
// (default 5):
//  - the file read once: its bytes from the disk cache into memory, and the whole file turned
//    into GBK by one iconv call (UTF-8 file) -- what "reading it once" costs, whatever the code
//    under measurement does;
//  - the special roles as the intake reads them at every swipe (program_config_list, 10240 bytes);
//  - one short key of the same file (ini_read_int), as the swipe reads several;
//  - one ini_read_string of the long key with a buffer as large as the value.
// Prints milliseconds per call.

#include "platform/codepage.h"
#include "platform/ini.h"
#include "utility/config.h"
#include "utility/environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iconv.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The whole text in GBK with one iconv descriptor, opened and closed here: the reference cost
// of converting the value once, independent of the code being measured.
std::size_t convert_once(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return 0;
    }
    std::string out(utf8.size(), '\0');
    char* src = const_cast<char*>(utf8.data());
    std::size_t left = utf8.size();
    char* dst = out.data();
    std::size_t room = out.size();
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    return out.size() - room;
}

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

int main(int argc, char** argv) {
    double megabytes = 10;
    int runs = 5;
    std::string parent = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--megabytes" && i + 1 < argc) {
            megabytes = std::atof(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && i + 1 < argc) {
            parent = argv[++i];
        } else {
            std::fprintf(stderr, "usage: config_read [--megabytes M] [--runs R] [--dir PARENT]\n");
            return 2;
        }
    }

    std::string pattern = (fs::path(parent) / "vantor-config-read-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = pattern;
    vantor::set_program_directory(home.string());

    // Role words as an installer would list them (UTF-8 here, this source's code page).
    const char* words[] = {"在逃人员", "重点人员", "黑名单", "未知", "访客", "临时人员"};
    const std::size_t target = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::string value;
    for (std::size_t k = 0; value.size() < target; ++k) {
        value += words[k % 6];
        value += std::to_string(k);
        value += ';';
    }
    const std::string utf8_text =
        "[common]\nopen-delay=3000\n[data]\nspecial-role-strings=" + value +
        "\n[net]\nenable-pipe=1\n";

    std::printf("special-role-strings of %.1f MB, median of %d runs, milliseconds per call\n",
                static_cast<double>(value.size()) / (1024 * 1024), runs);
    std::printf("%-6s %12s %12s %12s %12s %12s\n", "file", "read once", "roles/swipe", "short key",
                "whole value", "code page");
    for (const bool utf8 : {true, false}) {
        const std::string bytes = utf8 ? utf8_text : vantor::utf8_to_gbk(utf8_text);
        { std::ofstream(home / "config.ini", std::ios::binary) << bytes; }
        const std::string path = (home / "config.ini").string();

        const double once = median_ms(runs, [&] {
            const std::string text = read_whole(home / "config.ini");
            if (utf8) {
                (void)convert_once(text);
            }
        });
        std::set<std::string> roles;
        const double list = median_ms(runs, [&] {
            vantor::program_config_list(vantor::config_file_name, "data", "special-role-strings",
                                        roles);
        });
        const double short_key =
            median_ms(runs, [&] { (void)vantor::ini_read_int("net", "enable-pipe", 1, path); });
        const double whole = median_ms(runs, [&] {
            (void)vantor::ini_read_string("data", "special-role-strings", "", bytes.size(), path);
        });
        const bool as_utf8 = vantor::ini_read_string("data", "special-role-strings", "", 64, path)
                                 .rfind(vantor::gbk("在逃人员"), 0) == 0;
        std::printf("%-6s %12.1f %12.1f %12.1f %12.1f %12s\n", utf8 ? "UTF-8" : "GBK", once, list,
                    short_key, whole, as_utf8 ? "read right" : "MISREAD");
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
