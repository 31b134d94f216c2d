#pragma once
// The photo store ".\img\": which file shows a person, and the decoding of raw card photos.
//
// img(K, E) is ".\img\" + K + E with nothing in between; the photo key K is a record's
// id_number (or, for one kind of JPEG, its name) taken byte for byte.  A key that would leave
// the store or name no plain file there ('/', '\', "..", control bytes) names no file at all:
// nothing is read, decoded, written or copied for it.
// Called from the user-interface thread; nothing here throws.

#include <string>
#include <string_view>

namespace vantor {

struct SwipeRecord;

// img(key, extension).  Does not check the key: use photo_key_is_safe first.
std::string photo_file(std::string_view key, std::string_view extension);

// True when img(key, E) names a file directly inside ".\img\": the key, as the operating system
// sees it (native_path), has no '/' or '\', no "..", and no control byte.  The empty key is
// safe (img("", ".jpg") is the file ".jpg" in the store).
bool photo_key_is_safe(std::string_view key);

// Makes sure a decoded BMP exists for `key` when this program decodes photos itself
// ([data] parse-image 0): loads the decoder if needed, and unless something stands at
// `bmp_path` already (a file, or a symbolic link, which is never decoded into) decodes
// img(key, ".wlt") into it (see photo_decoder.h).  Every caller passes
// bmp_path = img(key, ".bmp").  Its one visible failure is the missing-decoder message.
void prepare_photo(const std::string& key, const std::string& bmp_path);

// The file to show for a swipe.  Prepares the BMP of its id_number first, then prefers
// img(id_number, ".jpg"), then img(name, ".jpg"), then img(id_number, ".bmp") whether or not
// that exists.  A key that is not safe is passed over; the empty text when no key is safe.
// Existence is tested now; nothing is cached.
std::string photo_path_for(const SwipeRecord& record);

// The same choice without preparing anything: the file photo_path_for would show for the record
// as the store stands now (no decoding).  For taking photos along, as the evidence export does.
std::string photo_path_on_disk(const SwipeRecord& record);

// What the paint step draws for the window's current photo path: the path itself when it
// names an existing file, else the placeholder ".\none.bmp".
std::string displayed_photo_path(const std::string& current_path);

// A double-click on a row: prepares img(key, ".bmp") and hands it to the desktop's image viewer
// (xdg-open), never executing it: only a regular file (no link) whose content begins as a picture
// does (BMP, JPEG, PNG or GIF); anything else at the name, an executable planted there included,
// is left alone.  An empty or unsafe key does nothing.  True when the viewer was started.
bool open_row_photo(const std::string& key);

// True when `head` (the first bytes of a file) begins as a BMP, JPEG, PNG or GIF picture.
bool begins_as_picture(std::string_view head);

} // namespace vantor
