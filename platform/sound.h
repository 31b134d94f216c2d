#pragma once
// The process-wide wave player (SDL2_mixer on one channel).
//
// play() starts a WAV file in the background and returns at once; a new sound cuts off the one
// playing; stop_all() silences everything.  A missing file, an undecodable file or no audio device
// means silence: never an error, never a hang.  SDL_AUDIODRIVER selects the device (tests use
// "disk" to capture the samples, "dummy" for silence).  Call from the user-interface thread.

#include <string>

namespace vantor {

// path is a program path text (GBK).  Returns true when playback started.
bool sound_play(const std::string& path, bool loop);
void sound_stop_all();
bool sound_is_playing();

// Closes the audio device (tests; also at exit).
void sound_shutdown();

} // namespace vantor
