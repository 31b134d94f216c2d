#pragma once
// Hands the messages of the layers below the window (the photo store, the database loads) to
// the window's Dialogs.  Installs itself on construction and restores the previous sinks on
// destruction; one per run of the main window.  No Qt.  User-interface thread only.

#include "app/dialogs.h"
#include "db/records.h"
#include "photo/photo_messages.h"

namespace vantor {

class MessageSinks final : public PhotoMessageSink, public DbMessageSink {
public:
    explicit MessageSinks(Dialogs& dialogs);
    ~MessageSinks() override;
    MessageSinks(const MessageSinks&) = delete;
    MessageSinks& operator=(const MessageSinks&) = delete;

    void show_photo_message(const std::string& text) override { dialogs_.message(text); }
    void show_message(const std::string& text) override { dialogs_.message(text); }

private:
    Dialogs& dialogs_;
    PhotoMessageSink* previous_photo_ = nullptr;
    DbMessageSink* previous_db_ = nullptr;
};

} // namespace vantor
