#include "photo/photo_store.h"

#include "link/contract.h"
#include "photo/photo_decoder.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "record/swipe_record.h"
#include "utility/environment.h"

#include <optional>

namespace vantor {

std::string photo_file(std::string_view key, std::string_view extension) {
    std::string path = contract::photo_directory;
    path += key;
    path += extension;
    return path;
}

bool photo_key_is_safe(std::string_view key) {
    // Judge the name the operating system will see: after the GBK -> UTF-8 conversion a byte
    // 0x5C inside a Chinese character is no separator, and every '\' has become '/'.
    const std::string name = native_path(key);
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

void prepare_photo(const std::string& key, const std::string& bmp_path) {
    if (!photo_key_is_safe(key) || !photo_decoding_enabled()) {
        return;
    }
    const std::string wlt_path = photo_file(key, ".wlt");
    const GetBmpFunction entry = photo_decoder_entry();
    if (entry == nullptr) {
        return;
    }
    // An existing BMP is final: it is never decoded again or replaced.  Whatever stands at the
    // name counts, a symbolic link too (even one that leads nowhere): the decoder writes the BMP
    // by that name, and a planted link must not carry its output into another file.
    if (entry_kind(bmp_path) != EntryKind::missing) {
        return;
    }
    decode_photo(entry, wlt_path, bmp_path);
}

namespace {

// The choice of photo_path_for, `prepare` run on the BMP before the JPEGs are looked for.
std::string choose_photo(const SwipeRecord& record, bool prepare) {
    const bool id_safe = photo_key_is_safe(record.id_number);
    std::string path;
    if (id_safe) {
        path = photo_file(record.id_number, ".bmp");
        if (prepare) {
            prepare_photo(record.id_number, path);
        }
    }
    if (photo_key_is_safe(record.name)) {
        const std::string by_name = photo_file(record.name, ".jpg");
        if (path_exists(by_name)) {
            path = by_name;
        }
    }
    if (id_safe) {
        const std::string by_id = photo_file(record.id_number, ".jpg");
        if (path_exists(by_id)) {
            path = by_id;
        }
    }
    return path;
}

} // namespace

std::string photo_path_for(const SwipeRecord& record) {
    return choose_photo(record, true);
}

std::string photo_path_on_disk(const SwipeRecord& record) {
    return choose_photo(record, false);
}

std::string displayed_photo_path(const std::string& current_path) {
    if (!current_path.empty() && path_exists(current_path)) {
        return current_path;
    }
    return contract::placeholder_photo;
}

bool begins_as_picture(std::string_view head) {
    for (const std::string_view signature :
         {std::string_view("BM"), std::string_view("\xFF\xD8\xFF"),
          std::string_view("\x89PNG\r\n\x1A\n"), std::string_view("GIF87a"),
          std::string_view("GIF89a")}) {
        if (head.substr(0, signature.size()) == signature) {
            return true;
        }
    }
    return false;
}

bool open_row_photo(const std::string& key) {
    if (key.empty() || !photo_key_is_safe(key)) {
        return false;
    }
    const std::string bmp_path = photo_file(key, ".bmp");
    prepare_photo(key, bmp_path);
    // Only a picture goes to the viewer: the desktop picks a handler by the file's content, and
    // a program or script there must reach none that would run it.
    const std::optional<std::string> head = read_regular_file(bmp_path, 8);
    if (!head || !begins_as_picture(*head)) {
        return false;
    }
    return open_with_desktop(native_path(bmp_path)) == StartResult::started;
}

} // namespace vantor
