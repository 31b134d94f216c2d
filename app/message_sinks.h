#pragma once
// The window's one way of showing a message that did not come from the operator's own action:
// the database's "打开数据库失败或者连接已用完！", the photo decoder's missing library, a message
// file that cannot be taken, a database that does not answer.
//
// Such messages arise inside the intake pass or on the worker and hand-off threads, where a
// modal box must not be opened: a box opened inside the intake pass stops the intake until the
// operator closes it, and a thread other than the window's cannot open one at all.
// DeferredMessages::post() may be called from any thread; the box is opened later by a queued
// call on the thread that made the object (the window's), outside whatever pass raised it.
// While a box with a text is open, the same text is not stacked again.
//
// MessageSinks installs itself as the photo store's and the database's sink on construction and
// restores the previous sinks on destruction; one per run of the main window.

#include "app/desk/mailbox.h"
#include "app/dialogs.h"
#include "db/records.h"
#include "photo/photo_messages.h"

#include <QObject>

#include <set>
#include <string>

namespace vantor {

class DeferredMessages final : public QObject {
    Q_OBJECT
public:
    explicit DeferredMessages(Dialogs& dialogs);

    // Any thread.  `text` is GBK.
    void post(const std::string& text);

private:
    void show(const std::string& text);

    Dialogs& dialogs_;
    Mailbox* mailbox_; // a child: the calls come through it from any thread
    std::set<std::string> open_; // texts whose box is open; the object's thread only
};

class MessageSinks final : public PhotoMessageSink, public DbMessageSink {
public:
    explicit MessageSinks(Dialogs& dialogs);
    ~MessageSinks() override;
    MessageSinks(const MessageSinks&) = delete;
    MessageSinks& operator=(const MessageSinks&) = delete;

    void show_photo_message(const std::string& text) override { messages_.post(text); }
    void show_message(const std::string& text) override { messages_.post(text); }

private:
    DeferredMessages messages_;
    PhotoMessageSink* previous_photo_ = nullptr;
    DbMessageSink* previous_db_ = nullptr;
};

} // namespace vantor
