#pragma once
// Small helpers shared by the fuzz targets.  Header-only.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::fuzz {

// A private folder for the files of one fuzzing process, in memory when /dev/shm is there.
// Emptied by the target after each input; removed with everything in it when the process ends.
class ScratchDir {
public:
    ScratchDir() {
        const std::filesystem::path parent =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = (parent / "vantor-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

    // Removes everything inside; aborts when something cannot be removed, since the next input
    // would find it.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::error_code ec;
            std::filesystem::remove_all(entry.path(), ec);
            if (ec) {
                std::abort();
            }
        }
    }
    bool empty() const { return std::filesystem::is_empty(path_); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stops the run (libFuzzer keeps the input as a crash) when a checked property does not hold.
inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The scratch folder of this fuzzing process, made at the first call.
inline const ScratchDir& scratch() {
    static const ScratchDir dir;
    return dir;
}

// Makes the scratch folder the working directory: the program's paths are relative to it.
inline void enter_scratch() {
    require(::chdir(scratch().path().c_str()) == 0);
}

// What a target puts at a name (a native path) before the program's code meets it: the bytes as
// a regular file, a link to `outside` that then holds the bytes, a link to `outside` that is not
// made (it leads nowhere), a FIFO, an empty directory, or nothing.
enum class Planted { file, link, dangling_link, fifo, directory, nothing };

inline void plant(Planted what, const std::string& at, std::string_view bytes,
                  const std::string& outside) {
    switch (what) {
    case Planted::file:
        write_file(at, bytes);
        break;
    case Planted::link:
        write_file(outside, bytes);
        std::filesystem::create_symlink(outside, at);
        break;
    case Planted::dangling_link:
        std::filesystem::create_symlink(outside, at);
        break;
    case Planted::fifo:
        require(::mkfifo(at.c_str(), 0600) == 0);
        break;
    case Planted::directory:
        std::filesystem::create_directory(at);
        break;
    case Planted::nothing:
        break;
    }
}

// Reads the input front to back: single bytes and length-prefixed pieces.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // A piece of at most `limit` bytes, its length taken from the next byte (the next two,
    // low byte first, when the limit is above 255).
    std::string_view piece(std::size_t limit) {
        std::size_t length = byte();
        if (limit > 255) {
            length |= static_cast<std::size_t>(byte()) << 8;
        }
        const std::size_t n = std::min<std::size_t>(length % (limit + 1), rest_.size());
        const std::string_view out = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return out;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

} // namespace vantor::fuzz
