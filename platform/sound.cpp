#include "platform/sound.h"

#include "platform/files.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cstdlib>
#include <mutex>

namespace vantor {
namespace {

// The one output format.  SDL converts every file to it when loading, and the device is opened
// with no changes allowed, so what reaches the device is exactly the decoded file at this format.
constexpr int output_rate = 44100;
constexpr Uint16 output_format = AUDIO_S16LSB;
constexpr int output_channels = 2;
constexpr int output_buffer_frames = 1024;
constexpr int the_channel = 0;

enum class DeviceState { closed, open, failed };

struct Player {
    std::mutex lock;
    DeviceState state = DeviceState::closed;
    Mix_Chunk* chunk = nullptr; // the sound on the channel (or last on it); owned
    bool exit_hook = false;
};

Player& player() {
    static Player instance;
    return instance;
}

// Opens the device on first use.  A failure is remembered, so a machine without sound pays for
// the attempt once; sound_shutdown() forgets it.
bool ensure_open(Player& p) {
    if (p.state != DeviceState::closed) {
        return p.state == DeviceState::open;
    }
    p.state = DeviceState::failed;
    // The application owns the process's signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (Mix_OpenAudioDevice(output_rate, output_format, output_channels, output_buffer_frames,
                            nullptr, 0) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(1);
    p.state = DeviceState::open;
    return true;
}

void close_locked(Player& p) {
    if (p.state == DeviceState::open) {
        Mix_HaltChannel(-1);
        if (p.chunk != nullptr) {
            Mix_FreeChunk(p.chunk);
            p.chunk = nullptr;
        }
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    p.state = DeviceState::closed;
}

// Stops the audio thread before static objects go away.
void shutdown_at_exit() {
    sound_shutdown();
}

} // namespace

bool sound_play(const std::string& path, bool loop) {
    Player& p = player();
    std::lock_guard guard(p.lock);
    if (!ensure_open(p)) {
        return false;
    }
    if (!p.exit_hook) {
        p.exit_hook = std::atexit(shutdown_at_exit) == 0;
    }
    // A new sound cuts off the old one, whether or not the new one can be played.
    Mix_HaltChannel(the_channel);
    if (p.chunk != nullptr) {
        Mix_FreeChunk(p.chunk);
        p.chunk = nullptr;
    }
    if (path.empty()) {
        return false;
    }
    p.chunk = Mix_LoadWAV(native_path(path).c_str());
    if (p.chunk == nullptr) {
        return false;
    }
    return Mix_PlayChannel(the_channel, p.chunk, loop ? -1 : 0) == the_channel;
}

void sound_stop_all() {
    Player& p = player();
    std::lock_guard guard(p.lock);
    if (p.state == DeviceState::open) {
        Mix_HaltChannel(-1);
    }
}

bool sound_is_playing() {
    Player& p = player();
    std::lock_guard guard(p.lock);
    return p.state == DeviceState::open && Mix_Playing(the_channel) != 0;
}

void sound_shutdown() {
    Player& p = player();
    std::lock_guard guard(p.lock);
    close_locked(p);
}

} // namespace vantor
