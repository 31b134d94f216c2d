#include "app/message_sinks.h"

namespace vantor {

MessageSinks::MessageSinks(Dialogs& dialogs) : dialogs_(dialogs) {
    previous_photo_ = set_photo_message_sink(this);
    previous_db_ = db_message_sink();
    set_db_message_sink(this);
}

MessageSinks::~MessageSinks() {
    set_db_message_sink(previous_db_);
    set_photo_message_sink(previous_photo_);
}

} // namespace vantor
