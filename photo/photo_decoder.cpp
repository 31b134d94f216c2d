#include "photo/photo_decoder.h"

#include "photo/photo_messages.h"
#include "platform/codepage.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "utility/config.h"
#include "utility/environment.h"
#include "utility/log.h"

#include <ace/Thread_Mutex.h>

#include <optional>

namespace vantor {

namespace {

struct DecoderState {
    std::optional<bool> decoding_enabled;
    GetBmpFunction entry = nullptr;
    // Owned here and deliberately never deleted outside the test reset: the entry must stay
    // valid until the process ends, static destruction included.
    DynamicLibrary* library = nullptr;
    bool failure_reported = false;
};

DecoderState& state() {
    static DecoderState s;
    return s;
}

ACE_Thread_Mutex& decoder_mutex() {
    static ACE_Thread_Mutex mutex;
    return mutex;
}

} // namespace

bool photo_decoding_enabled() {
    DecoderState& s = state();
    if (!s.decoding_enabled) {
        s.decoding_enabled = working_config_int("data", "parse-image", 1) == 0;
    }
    return *s.decoding_enabled;
}

GetBmpFunction photo_decoder_entry() {
    DecoderState& s = state();
    if (s.entry != nullptr) {
        return s.entry;
    }

    auto* library = new DynamicLibrary;
    const std::string beside_program =
        native_path(program_directory() + "/" + photo_decoder_library);
    bool loaded = library->open(beside_program);
    if (!loaded) {
        delete library;
        library = new DynamicLibrary;
        loaded = library->open(photo_decoder_library);
    }
    if (!loaded) {
        if (!s.failure_reported) {
            log_write_entry("photo decoder not loaded: %s", library->last_error());
            show_photo_message(gbk("加载WltRS.dll文件失败！图片将不能正确解码！"));
        }
        s.failure_reported = true;
        delete library;
        return nullptr;
    }

    s.entry = reinterpret_cast<GetBmpFunction>(library->symbol(photo_decoder_export));
    if (s.entry == nullptr) {
        delete library; // loaded without the export: tried again at the next call
        return nullptr;
    }
    s.library = library;
    return s.entry;
}

void decode_photo(GetBmpFunction entry, const std::string& wlt_path, const std::string& bmp_path) {
    ACE_Thread_Mutex& mutex = decoder_mutex();
    const bool locked = mutex.acquire() == 0;

    // Only a regular file is handed on: a link at the name would carry a file the group cannot
    // read into the store, and a FIFO would hold the decoder until someone writes to it.
    const std::string native_wlt = native_path(wlt_path);
    if (entry_kind(wlt_path) == EntryKind::regular && entry(native_wlt.c_str(), 1) != 1) {
        // A card's compressed photo is at most 1024 bytes; a larger file that did not decode
        // is taken to be a picture already and is kept as the BMP (read without following a
        // link, should one have been swapped in meanwhile).
        const std::optional<std::string> bytes =
            read_regular_file(wlt_path, photo_fallback_copy_limit + 1);
        if (bytes && bytes->size() > photo_fallback_copy_above &&
            bytes->size() <= photo_fallback_copy_limit) {
            replace_file(bmp_path, *bytes);
        }
    }

    if (locked) {
        mutex.release();
    }
}

void reset_photo_decoder_for_tests() {
    DecoderState& s = state();
    delete s.library;
    s = DecoderState{};
}

} // namespace vantor
