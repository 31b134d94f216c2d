#pragma once
// The process-wide wave player (SDL2_mixer on one channel).
//
// play() starts a WAV file in the background and returns at once; a new sound cuts off the one
// playing; stop_all() silences everything.  A missing file, an undecodable file or no audio device
// means silence: never an error, never a hang.  SDL_AUDIODRIVER selects the device (tests use
// "disk" to capture the samples, "dummy" for silence).
//
// The device is opened by the first sound and closed again once nothing has played for the idle
// delay (3 s by default): an open device keeps SDL's audio thread waking dozens of times a second
// for ever.  A small closer thread waits for the end of a sound (without waking while it waits)
// and closes the device; the next sound opens it again.  A looping sound keeps it open.
//
// Call from the user-interface thread.

#include <chrono>
#include <string>

namespace vantor {

// path is a program path text (GBK).  Returns true when playback started.
bool sound_play(const std::string& path, bool loop);
void sound_stop_all();
bool sound_is_playing();

// Closes the audio device (tests; also at exit).
void sound_shutdown();

// True while the audio device is open.
bool sound_device_open();

// How long the device stays open after the last sound has ended; negative: until shutdown
// (tests that read the device's output need it to keep writing silence).
inline constexpr std::chrono::milliseconds sound_default_idle_close{3000};
void sound_set_idle_close(std::chrono::milliseconds delay);

} // namespace vantor
