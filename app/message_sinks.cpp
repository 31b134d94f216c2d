#include "app/message_sinks.h"

namespace vantor {

DeferredMessages::DeferredMessages(Dialogs& dialogs)
    : dialogs_(dialogs), mailbox_(new Mailbox(this)) {}

void DeferredMessages::post(const std::string& text) {
    mailbox_->post([this, text] { show(text); });
}

void DeferredMessages::show(const std::string& text) {
    if (!open_.insert(text).second) {
        return; // the same box is open: this call came through its modal loop
    }
    dialogs_.warning(text); // each of them is a failure the operator has to know of
    open_.erase(text);
}

MessageSinks::MessageSinks(Dialogs& dialogs) : messages_(dialogs) {
    previous_photo_ = set_photo_message_sink(this);
    previous_db_ = db_message_sink();
    set_db_message_sink(this);
}

MessageSinks::~MessageSinks() {
    set_db_message_sink(previous_db_);
    set_photo_message_sink(previous_photo_);
}

} // namespace vantor
