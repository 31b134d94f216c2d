#include "platform/sound.h"

#include "platform/files.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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
    // Guards the device state and every Mix_ and SDL call.
    std::mutex lock;
    DeviceState state = DeviceState::closed;
    Mix_Chunk* chunk = nullptr; // the sound on the channel (or last on it); owned
    bool exit_hook = false;

    // The closer.  idle_lock guards the fields below it and is never held while SDL is called:
    // SDL_mixer calls channel_finished() on its audio thread with the device locked.
    std::thread closer; // started with the device, ends once it has closed it
    std::mutex idle_lock;
    std::condition_variable idle_changed;
    bool finished = false;        // a sound ended since the closer last looked
    unsigned long generation = 0; // bumped whenever a sound starts
    bool stop_closer = false;
    std::chrono::milliseconds idle_delay = sound_default_idle_close;
};

Player& player() {
    static Player instance;
    return instance;
}

void channel_finished(int /*channel*/) {
    Player& p = player();
    {
        std::lock_guard guard(p.idle_lock);
        p.finished = true;
    }
    p.idle_changed.notify_all();
}

void close_locked(Player& p) {
    if (p.state == DeviceState::open) {
        Mix_HaltChannel(-1);
        if (p.chunk != nullptr) {
            Mix_FreeChunk(p.chunk);
            p.chunk = nullptr;
        }
        Mix_ChannelFinished(nullptr);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    p.state = DeviceState::closed;
}

// The closer thread: after each end of a sound, waits the idle delay; when no sound has started
// meanwhile and none plays, closes the device and ends.
void run_closer(Player& p) {
    std::unique_lock idle(p.idle_lock);
    for (;;) {
        p.idle_changed.wait(idle, [&] { return p.stop_closer || p.finished; });
        if (p.stop_closer) {
            return;
        }
        p.finished = false;
        const unsigned long seen = p.generation;
        if (p.idle_delay.count() < 0 || p.idle_changed.wait_for(idle, p.idle_delay, [&] {
                return p.stop_closer || p.generation != seen;
            })) {
            if (p.stop_closer) {
                return;
            }
            continue; // a new sound started: wait for its end
        }
        idle.unlock();
        bool closed = false;
        {
            std::lock_guard guard(p.lock);
            if (p.state == DeviceState::open && Mix_Playing(-1) == 0) {
                close_locked(p);
                closed = true;
            }
        }
        idle.lock();
        if (closed) {
            return;
        }
    }
}

// Ends the closer thread.  Must not be called with p.lock held: the closer may be waiting for it.
void stop_closer(Player& p) {
    {
        std::lock_guard guard(p.idle_lock);
        p.stop_closer = true;
    }
    p.idle_changed.notify_all();
    if (p.closer.joinable()) {
        p.closer.join();
    }
    std::lock_guard guard(p.idle_lock);
    p.stop_closer = false;
    p.finished = false;
}

// Opens the device on first use.  A failure is remembered, so a machine without sound pays for
// the attempt once; sound_shutdown() forgets it.
bool ensure_open(Player& p) {
    if (p.state != DeviceState::closed) {
        return p.state == DeviceState::open;
    }
    // A closer that closed the device has ended (or is ending) without needing p.lock again.
    if (p.closer.joinable()) {
        p.closer.join();
    }
    {
        std::lock_guard guard(p.idle_lock);
        p.finished = false;
        p.stop_closer = false;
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
    Mix_ChannelFinished(channel_finished);
    p.state = DeviceState::open;
    p.closer = std::thread(run_closer, std::ref(p));
    return true;
}

// Stops the audio thread before static objects go away.
void shutdown_at_exit() {
    sound_shutdown();
}

void note_started(Player& p) {
    std::lock_guard guard(p.idle_lock);
    ++p.generation;
}

// Nothing plays now (a sound that could not start, a stop): let the closer count the idle time
// even though no channel reported an end.
void note_idle(Player& p) {
    {
        std::lock_guard guard(p.idle_lock);
        p.finished = true;
    }
    p.idle_changed.notify_all();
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
    note_started(p); // a sound cut off below must not let the closer take the device away
    // A new sound cuts off the old one, whether or not the new one can be played.
    Mix_HaltChannel(the_channel);
    if (p.chunk != nullptr) {
        Mix_FreeChunk(p.chunk);
        p.chunk = nullptr;
    }
    if (!path.empty()) {
        p.chunk = Mix_LoadWAV(native_path(path).c_str());
    }
    if (p.chunk != nullptr && Mix_PlayChannel(the_channel, p.chunk, loop ? -1 : 0) == the_channel) {
        note_started(p);
        return true;
    }
    note_idle(p);
    return false;
}

void sound_stop_all() {
    Player& p = player();
    std::lock_guard guard(p.lock);
    if (p.state == DeviceState::open) {
        Mix_HaltChannel(-1);
        note_idle(p);
    }
}

bool sound_is_playing() {
    Player& p = player();
    std::lock_guard guard(p.lock);
    return p.state == DeviceState::open && Mix_Playing(the_channel) != 0;
}

bool sound_device_open() {
    Player& p = player();
    std::lock_guard guard(p.lock);
    return p.state == DeviceState::open;
}

void sound_set_idle_close(std::chrono::milliseconds delay) {
    Player& p = player();
    {
        std::lock_guard guard(p.idle_lock);
        p.idle_delay = delay;
    }
    p.idle_changed.notify_all();
}

void sound_shutdown() {
    Player& p = player();
    stop_closer(p);
    std::lock_guard guard(p.lock);
    close_locked(p);
}

} // namespace vantor
