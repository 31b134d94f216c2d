#pragma once
// The binding to the card-photo decoder: the shared library libWltRS.so and its export
//
//     extern "C" int GetBmp(const char* wlt_path, int mode);
//
// called as GetBmp(W, 1) with W the operating-system path of a raw card photo (UTF-8, '/'
// separators: native_path of the program's path text).  Exactly 1 means success, and then the
// decoded picture stands beside W under the same base name with the extension ".bmp".
//
// Process-wide state, created at first use and kept to the end of the process: the decoder
// entry, the flag that the load failure was reported, the cached [data] parse-image value and
// one ACE mutex that serialises every decoder call together with its fallback copy.  The
// library is never unloaded.  Called from the user-interface thread; nothing here throws.

#include <cstddef>
#include <string>

namespace vantor {

using GetBmpFunction = int (*)(const char* wlt_path, int mode);

inline constexpr const char* photo_decoder_library = "libWltRS.so";
inline constexpr const char* photo_decoder_export = "GetBmp";
// A raw photo that failed to decode and is larger than this is copied as the BMP, up to the
// limit (a larger file is no photo that can be drawn).
inline constexpr std::size_t photo_fallback_copy_above = 1024;
inline constexpr std::size_t photo_fallback_copy_limit = 16u << 20;

// [data] parse-image of ".\config.ini" in the working directory, read at the first call and
// kept.  True when it is 0, that is when this program decodes ".wlt" files itself.
bool photo_decoding_enabled();

// The decoder entry.  While it is empty every call tries to load the library again: from the
// program directory first, then by the normal library search.  A library that does not load
// is reported once per process through show_photo_message; one that loads without the export
// is not reported.  nullptr when no entry is available.
GetBmpFunction photo_decoder_entry();

// Under the decoder mutex (carrying on without it if it cannot be taken), when a regular file
// stands at W (a link, a FIFO or anything else is left alone): entry(W, 1); when that does not
// give 1 and W holds more than 1024 bytes (and at most the copy limit), W is copied onto B byte
// for byte, replacing B (written aside and renamed; a link at B is refused).  Failures of the
// read and of the copy are ignored.
void decode_photo(GetBmpFunction entry, const std::string& wlt_path, const std::string& bmp_path);

// Tests only: forgets the cached parse-image value, the entry and the reported flag, and
// unloads the library, as in a fresh process.
void reset_photo_decoder_for_tests();

} // namespace vantor
