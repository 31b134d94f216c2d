#pragma once
// The hand-off thread: takes ".\msg.txt" away the moment the receive service has finished
// writing it, into an ordered queue of private files under ".\tmp\", and tells the window.
//
// The service writes one message at a time into ".\msg.txt" and may overwrite a message that
// nobody took.  Waiting for the window's 100 ms tick loses such messages whenever the window is
// busy; this thread watches the program directory (platform/dir_watch.h) and moves the file the
// moment it is complete: renamed in, or closed after writing.  Each message gets the next name
// of the queue, ".\tmp\mon-win-<handle>-<sequence>.txt", and `queued` is called with it, on this
// thread, in the order of the moves.  The window reads and deletes each queued file itself
// (take_queued_message), so a message is deleted only after the window has it.
//
// The window's tick still looks at ".\msg.txt" and calls poke() when it finds one there: on a
// network share inotify sees nothing, and the poke makes this thread take the file.  A poke does
// not take a file that a writer has just created and not yet closed (inotify saw it created less
// than a second ago): its close comes as an event.
//
// What cannot be taken is reported once per occurrence through `problem` (on this thread): a
// directory or any other non-file at ".\msg.txt" blocks every delivery until it is replaced by a
// file, which is then taken at once.  A symbolic link planted there is removed (the link, never
// what it names): the service's next write would go through it.  `problem` is called with the
// empty text when the name holds a file again.
//
// Paths are program texts relative to the working directory (the program directory).  The
// thread only moves files; it never reads them, never touches the window and never the
// database.  Construction starts it, destruction stops and joins it.

#include "app/intake.h"
#include "platform/files.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantor {

// ".\tmp\mon-win-<handle>-<run>-<sequence>.txt": `run` tells the runs of one handle apart (the
// start's time; a process id is used again), the sequence is zero-padded to ten digits so that
// the names of one run sort in the order of their moves.  The name is the message's key in the
// desk's journal of listed swipes.
std::string queued_message_path(long long handle, std::uint64_t sequence);

// Every private message file in ".\tmp" ("mon-win-*.txt", regular files only), oldest first:
// by modification time (a move keeps the time the service wrote the message), then by name.
// At start these are what a monitor that died left unread.
std::vector<std::string> leftover_messages();

// Reads a queued message file as a message (at most 1024 bytes of text, CR LF read as LF, up
// to the first NUL) and deletes it.  picked_up is false when there is no file to read (a link
// planted at the name is removed).
PickedMessage take_queued_message(const std::string& path);

// What the hand-off reports about ".\msg.txt" when it cannot take it (GBK, for the operator
// and the log); empty when there is nothing to report.
std::string message_file_problem(EntryKind kind);

class DirectoryWatch;

class MessageHandoff {
public:
    struct Callbacks {
        std::function<void(const std::string& queued_path)> queued;
        std::function<void(const std::string& problem)> problem;
        // A complete ".\msg.txt" that could not be moved into the queue (".\tmp" closed to us,
        // the disk full): the desk reads it where it stands.  `reason` is the system's text.
        std::function<void(const std::string& reason)> in_place;
    };

    // Starts watching the program directory (`native_folder`, an operating-system path) for
    // the window with `handle`.  Queue names already in use are skipped.
    MessageHandoff(long long handle, const std::string& native_folder, Callbacks callbacks);
    ~MessageHandoff();
    MessageHandoff(const MessageHandoff&) = delete;
    MessageHandoff& operator=(const MessageHandoff&) = delete;

    // Look at ".\msg.txt" now.  Any thread; never blocks.
    void poke();
    // True when the directory is watched (false: only pokes take messages).  Fixed after
    // construction.
    bool watching() const { return watching_; }

private:
    void run();
    void take(bool poked);

    long long handle_;
    Callbacks callbacks_;
    std::unique_ptr<DirectoryWatch> watch_;
    bool watching_ = false;
    std::atomic<bool> stop_{false};
    std::uint64_t next_sequence_ = 1;
    bool problem_reported_ = false;
    // A writer created ".\msg.txt" and has not closed it yet (steady clock, nanoseconds).
    std::int64_t being_written_since_ = -1;
    std::thread thread_;
};

} // namespace vantor
