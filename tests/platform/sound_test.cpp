// The player against SDL's "disk" audio driver, which writes every sample the device plays to a
// file (at about the pace a real device would take them).  The WAV files here are in the player's
// output format (44100 Hz, signed 16-bit, stereo), so the device receives their samples unchanged.
// Waits are guarded by watchdogs; nothing here asserts on time.

#include "platform/sound.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Samples = std::vector<std::int16_t>;

constexpr int frames_per_sound = 4410; // 0.1 s

// Never zero, so that the start of a sound stands out against the device's silence.
Samples make_pattern(int seed) {
    Samples s;
    for (int i = 0; i < frames_per_sound; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int magnitude = 100 + (i * seed + c * 7001) % 30000;
            s.push_back(static_cast<std::int16_t>(i % 2 == 0 ? magnitude : -magnitude));
        }
    }
    return s;
}

void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, unsigned v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string wav_bytes(const Samples& samples) {
    const unsigned data_size = static_cast<unsigned>(samples.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + data_size);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);         // PCM
    put16(out, 2);         // channels
    put32(out, 44100);     // rate
    put32(out, 44100 * 4); // bytes per second
    put16(out, 4);         // block align
    put16(out, 16);        // bits
    out += "data";
    put32(out, data_size);
    for (std::int16_t v : samples) {
        put16(out, static_cast<std::uint16_t>(v));
    }
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds watchdog) {
    const auto give_up = std::chrono::steady_clock::now() + watchdog;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Samples read_samples(const fs::path& file) {
    const std::string bytes = TempDir::read(file);
    Samples s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return s;
}

bool equal_at(const Samples& out, std::size_t at, const Samples& pattern, std::size_t count) {
    return at + count <= out.size() &&
           std::equal(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(count),
                      out.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t first_non_zero(const Samples& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != 0) {
            return i;
        }
    }
    return out.size();
}

// Whole copies of `pattern` back to back from `at`.
int copies_at(const Samples& out, std::size_t at, const Samples& pattern) {
    int n = 0;
    while (equal_at(out, at + n * pattern.size(), pattern, pattern.size())) {
        ++n;
    }
    return n;
}

class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        sound_shutdown();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        // The device must go on writing silence after a sound for the output to be read whole.
        sound_set_idle_close(std::chrono::milliseconds(-1));
    }
    void TearDown() override {
        sound_shutdown();
        sound_set_idle_close(sound_default_idle_close);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    std::string write_wav(const std::string& name, const Samples& samples) {
        return dir_.write(name, wav_bytes(samples));
    }

    std::int64_t output_size() const {
        std::error_code ec;
        const auto size = fs::file_size(output_, ec);
        return ec ? 0 : static_cast<std::int64_t>(size);
    }

    // Lets the device write some more silence, so that everything played before is in the file,
    // then closes it.
    Samples finish() {
        const auto seen = output_size();
        EXPECT_TRUE(
            wait_until([&] { return output_size() > seen + 65536; }, std::chrono::seconds(30)));
        sound_shutdown();
        return read_samples(output_);
    }

    TempDir dir_;
    fs::path output_ = dir_.path() / "device.raw";
};

TEST_F(SoundPlayer, WritesTheFileSamplesOnce) {
    const Samples pattern = make_pattern(131);
    ASSERT_TRUE(sound_play(write_wav("normal.wav", pattern), false));
    EXPECT_TRUE(wait_until([] { return !sound_is_playing(); }, std::chrono::seconds(30)));

    const Samples out = finish();
    const std::size_t start = first_non_zero(out);
    ASSERT_LT(start, out.size()) << "nothing was played";
    EXPECT_EQ(copies_at(out, start, pattern), 1);
    EXPECT_EQ(first_non_zero(Samples(out.begin() + static_cast<std::ptrdiff_t>(start) +
                                         static_cast<std::ptrdiff_t>(pattern.size()),
                                     out.end())),
              out.size() - start - pattern.size())
        << "only silence after the sound";
}

TEST_F(SoundPlayer, LoopRepeatsUntilStopped) {
    const Samples pattern = make_pattern(257);
    ASSERT_TRUE(sound_play(write_wav("alert.wav", pattern), true));
    const bool repeated = wait_until(
        [&] {
            const Samples out = read_samples(output_);
            return copies_at(out, first_non_zero(out), pattern) >= 3;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(repeated);
    EXPECT_TRUE(sound_is_playing());
    sound_stop_all();
    EXPECT_FALSE(sound_is_playing());

    const Samples out = finish();
    const std::size_t start = first_non_zero(out);
    const int copies = copies_at(out, start, pattern);
    EXPECT_GE(copies, 3);
    // After the whole copies: part of one more at most, then silence to the end.
    std::size_t tail = start + copies * pattern.size();
    std::size_t partial = 0;
    while (tail + partial < out.size() && partial < pattern.size() &&
           out[tail + partial] == pattern[partial]) {
        ++partial;
    }
    tail += partial;
    ASSERT_LT(tail, out.size());
    EXPECT_EQ(first_non_zero(Samples(out.begin() + static_cast<std::ptrdiff_t>(tail), out.end())),
              out.size() - tail)
        << "the loop went on after stop";
}

TEST_F(SoundPlayer, NewSoundCutsOffTheOld) {
    const Samples first = make_pattern(131);
    const Samples second = make_pattern(389);
    ASSERT_TRUE(sound_play(write_wav("first.wav", first), true));
    ASSERT_TRUE(wait_until(
        [&] {
            const Samples out = read_samples(output_);
            return copies_at(out, first_non_zero(out), first) >= 1;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(sound_play(write_wav("second.wav", second), false));
    EXPECT_TRUE(wait_until([] { return !sound_is_playing(); }, std::chrono::seconds(30)));

    const Samples out = finish();
    std::size_t last = out.size();
    while (last > 0 && out[last - 1] == 0) {
        --last;
    }
    ASSERT_GE(last, second.size());
    EXPECT_TRUE(equal_at(out, last - second.size(), second, second.size()))
        << "the second sound ends the output, and the looping first one is gone";
}

TEST_F(SoundPlayer, UnplayableFilesAreSilent) {
    const std::string playing = write_wav("long.wav", make_pattern(131));
    const std::string junk = dir_.write("junk.wav", "RIFF\x10\0\0\0WAVEnot a real wave file");
    const std::string truncated = dir_.write("cut.wav", wav_bytes(make_pattern(3)).substr(0, 30));
    for (const std::string& bad : {dir_.file("missing.wav"), junk, truncated, std::string()}) {
        ASSERT_TRUE(sound_play(playing, true));
        EXPECT_FALSE(sound_play(bad, false)) << bad;
        EXPECT_FALSE(sound_is_playing()) << "a new sound cuts off the old even when it fails";
    }
}

// An open device keeps SDL's audio thread busy: it is closed once nothing has played for the idle
// delay, kept open by a loop, and opened again by the next sound.
TEST_F(SoundPlayer, DeviceClosesWhenNothingHasPlayedForTheIdleDelay) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound_set_idle_close(std::chrono::milliseconds(200));
    const std::string short_wav = write_wav("short.wav", make_pattern(131));
    const std::string loop_wav = write_wav("loop.wav", make_pattern(257));

    ASSERT_TRUE(sound_play(short_wav, false));
    EXPECT_TRUE(sound_device_open());
    EXPECT_TRUE(wait_until([] { return !sound_device_open(); }, std::chrono::seconds(10)));

    ASSERT_TRUE(sound_play(loop_wav, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(sound_device_open()) << "a looping sound keeps the device";
    EXPECT_TRUE(sound_is_playing());
    sound_stop_all();
    EXPECT_TRUE(wait_until([] { return !sound_device_open(); }, std::chrono::seconds(10)));

    // A sound that cannot start leaves nothing playing: the device goes as well.
    EXPECT_FALSE(sound_play(dir_.file("missing.wav"), false));
    EXPECT_TRUE(wait_until([] { return !sound_device_open(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(sound_play(short_wav, false)) << "the next sound opens it again";
}

TEST_F(SoundPlayer, NoDeviceMeansSilenceUntilShutdown) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const std::string wav = write_wav("normal.wav", make_pattern(131));
    EXPECT_FALSE(sound_play(wav, false));
    EXPECT_FALSE(sound_is_playing());
    sound_stop_all();

    // The failed open is remembered: a device appearing later is not tried again...
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_FALSE(sound_play(wav, false));
    // ...until the player is shut down.
    sound_shutdown();
    EXPECT_TRUE(sound_play(wav, false));
}

} // namespace
} // namespace vantor
