#pragma once
// The photo store's one way of telling the operator something.
//
// The store runs below the window layer, so it cannot show a message box itself.  The window
// implements PhotoMessageSink and installs it at start; tests install a recorder.  Without a
// sink the message goes to the process log.  The sink is process-wide and is called on the
// thread that called into the store (the user-interface thread); the store does not own it.

#include <string>

namespace vantor {

class PhotoMessageSink {
public:
    virtual ~PhotoMessageSink() = default;
    // A modal message with an OK button; `text` is GBK.
    virtual void show_photo_message(const std::string& text) = 0;
};

// Installs `sink` (nullptr: back to the process log).  Returns the previous sink.
PhotoMessageSink* set_photo_message_sink(PhotoMessageSink* sink);

// Hands `text` to the installed sink, or to the log when there is none.
void show_photo_message(const std::string& text);

} // namespace vantor
