/*
 * Keeps one process-wide sink pointer, swapped by set_photo_message_sink, and sends each photo
 * message to it or, while it is null, to the log.
 */
#include "photo/photo_messages.h"

#include "utility/log.h"

namespace vantor {

namespace {
PhotoMessageSink* installed_sink = nullptr;
}

PhotoMessageSink* set_photo_message_sink(PhotoMessageSink* sink) {
    PhotoMessageSink* previous = installed_sink;
    installed_sink = sink;
    return previous;
}

void show_photo_message(const std::string& text) {
    if (installed_sink != nullptr) {
        installed_sink->show_photo_message(text);
        return;
    }
    log_write_entry("%s", text);
}

} // namespace vantor
