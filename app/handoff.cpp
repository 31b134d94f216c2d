#include "app/handoff.h"

#include "link/contract.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/files.h"
#include "utility/log.h"
#include "utility/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>

namespace vantor {
namespace {

constexpr const char* queue_prefix = "mon-win-";
constexpr const char* queue_suffix = ".txt";
// The name of ".\msg.txt" inside the program directory, as inotify reports it.
constexpr const char* message_name = "msg.txt";
// A file created this recently and not yet closed is still being written.
constexpr std::int64_t writing_grace_ns = 1'000'000'000;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Enough raw bytes for `message_read_limit` bytes of text even when every line end is CR LF.
constexpr std::size_t raw_read_limit = 2 * contract::message_read_limit;

} // namespace

std::string queued_message_path(long long handle, std::uint64_t sequence) {
    // One stamp a process: the first time a name is made.
    static const long long run =
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
    char name[128];
    std::snprintf(name, sizeof name, "%s\\%s%lld-%llx-%010" PRIu64 "%s",
                  contract::private_message_directory, queue_prefix, handle, run, sequence,
                  queue_suffix);
    return name;
}

std::vector<std::string> leftover_messages() {
    std::vector<FolderFile> files =
        list_folder_files(contract::private_message_directory, queue_prefix, queue_suffix);
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        return a.modified_ns != b.modified_ns ? a.modified_ns < b.modified_ns : a.name < b.name;
    });
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const FolderFile& file : files) {
        paths.push_back(std::string(contract::private_message_directory) + "\\" + file.name);
    }
    return paths;
}

PickedMessage take_queued_message(const std::string& path) {
    PickedMessage picked;
    const EntryKind kind = entry_kind(path);
    if (kind == EntryKind::symlink) {
        log_write_entry("removed a symbolic link planted in the message queue: %s\n", path);
        delete_file(path);
        return picked;
    }
    const auto raw = read_regular_file(path, raw_read_limit);
    if (!raw) {
        return picked;
    }
    delete_file(path);
    picked.picked_up = true;
    picked.text = text_mode_text(*raw, static_cast<std::size_t>(contract::message_read_limit));
    return picked;
}

std::string message_file_problem(EntryKind kind) {
    switch (kind) {
    case EntryKind::directory:
        return gbk("无法接收刷卡消息：程序目录中的msg.txt是一个文件夹，请删除它");
    case EntryKind::other:
        return gbk("无法接收刷卡消息：程序目录中的msg.txt不是普通文件，请删除它");
    default:
        return {};
    }
}

MessageHandoff::MessageHandoff(long long handle, const std::string& native_folder,
                               Callbacks callbacks)
    : handle_(handle), callbacks_(std::move(callbacks)),
      watch_(std::make_unique<DirectoryWatch>(native_folder)) {
    watching_ = watch_->valid();
    if (!watching_) {
        log_write_entry("the program directory is not watched (%s): messages are taken at the "
                        "timer's tick only\n",
                        watch_->error());
    }
    // A message written before the watch began would wait for its tick: take it now.
    take(false);
    thread_ = std::thread([this] { run(); });
}

MessageHandoff::~MessageHandoff() {
    stop_ = true;
    watch_->wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MessageHandoff::poke() {
    watch_->wake();
}

void MessageHandoff::run() {
    while (!stop_) {
        const DirectoryWatch::Batch batch = watch_->wait(-1);
        if (stop_) {
            break;
        }
        bool complete = batch.overflow;
        for (const DirectoryEvent& event : batch.events) {
            if (event.name != message_name) {
                continue;
            }
            if (event.kind == DirectoryEvent::Kind::created) {
                being_written_since_ = steady_ns();
            } else {
                being_written_since_ = -1;
                complete = true;
            }
        }
        if (complete) {
            take(false);
        } else if (batch.woken) {
            take(true);
        }
    }
}

// Moves ".\msg.txt" into the queue when a file stands there.
void MessageHandoff::take(bool poked) {
    const EntryKind kind = entry_kind(contract::message_file);
    switch (kind) {
    case EntryKind::missing:
        break;
    case EntryKind::symlink:
        log_write_entry("removed a symbolic link planted as the message file %s\n",
                        contract::message_file);
        delete_file(contract::message_file);
        break;
    case EntryKind::directory:
    case EntryKind::other:
        if (!problem_reported_) {
            problem_reported_ = true;
            const std::string problem = message_file_problem(kind);
            log_write_entry("%s\n", problem);
            if (callbacks_.problem) {
                callbacks_.problem(problem);
            }
        }
        return;
    case EntryKind::regular:
        if (poked && watching_ && being_written_since_ >= 0 &&
            steady_ns() - being_written_since_ < writing_grace_ns) {
            return; // its writer has not closed it yet: the close is an event of its own
        }
        break;
    }
    if (problem_reported_) {
        problem_reported_ = false;
        if (callbacks_.problem) {
            callbacks_.problem({});
        }
    }
    if (kind != EntryKind::regular) {
        return;
    }
    being_written_since_ = -1;
    // Names in use (left by a monitor of the same handle that died) are passed over, so that a
    // move never replaces a message nobody has read.
    std::string target = queued_message_path(handle_, next_sequence_);
    while (entry_kind(target) != EntryKind::missing) {
        target = queued_message_path(handle_, ++next_sequence_);
    }
    bool moved = move_file_replace(contract::message_file, target);
    if (!moved && entry_kind(contract::private_message_directory) == EntryKind::missing &&
        create_directory(contract::private_message_directory)) {
        moved = move_file_replace(contract::message_file, target);
    }
    if (!moved) {
        const int error = errno;
        // Gone meanwhile: nothing to do.  Still there: it cannot be moved, so it is read where it
        // stands rather than left for the service's next message to replace.
        if (entry_kind(contract::message_file) == EntryKind::regular && callbacks_.in_place) {
            callbacks_.in_place(std::strerror(error));
        }
        return;
    }
    ++next_sequence_;
    if (callbacks_.queued) {
        callbacks_.queued(target);
    }
}

} // namespace vantor
