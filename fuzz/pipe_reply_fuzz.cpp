// Any bytes as the reply of the pipe transaction, through a real pipe: a server in this process
// answers every request with the request's own bytes, and the caller's reply room is picked by
// the input (from nothing to more than the reply).  Checked: a reply of at least one byte is
// `replied` with min(size, room) bytes, those bytes a prefix of what was sent; an empty reply
// is `no_reply` (the caller cannot tell it from a hang-up).  Nothing waits: the server is there
// and answers at once.
#include "platform/pipe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string& pipe_path() {
    static const std::string path =
        "\\\\127.0.0.1\\PIPE\\vantor-fuzz-" + std::to_string(::getpid());
    return path;
}

// Echoes every request as its reply, for the life of the process.
void start_server() {
    static vantor::PipeServer* server = new vantor::PipeServer(pipe_path(), 64);
    if (!server->valid()) {
        std::abort();
    }
    std::thread([] {
        for (;;) {
            vantor::PipeConnection client = server->accept(-1);
            if (!client.valid()) {
                continue;
            }
            if (const auto request = client.receive(5000)) {
                client.reply(request->substr(1)); // the first byte picked the room
            }
        }
    }).detach();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0; // an empty request cannot be told from a client that went away
    }
    const std::size_t reply_size = size - 1;
    const std::size_t rooms[] = {0, 1, 7, 2048, reply_size, reply_size + 1};
    const std::size_t room = rooms[data[0] % 6];
    std::vector<std::uint8_t> reply(room + 16, 0xA5);
    std::size_t got = 12345;
    const vantor::PipeCallResult result =
        vantor::call_named_pipe(pipe_path(), data, size, reply.data(), room, &got, 5000, 5000);
    if (reply_size == 0 || room == 0) {
        // Nothing to receive into, or nothing sent back: no reply as far as the caller knows.
        if (result == vantor::PipeCallResult::replied && got == 0) {
            std::abort();
        }
        if (got != 0 && result != vantor::PipeCallResult::replied) {
            std::abort();
        }
        return 0;
    }
    const std::size_t expected = std::min(reply_size, room);
    if (result != vantor::PipeCallResult::replied || got != expected ||
        std::memcmp(reply.data(), data + 1, expected) != 0 || reply[room] != 0xA5) {
        std::abort();
    }
    return 0;
}
