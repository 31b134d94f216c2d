// Whatever answers on the receive service's pipe (any local account can serve a pipe name
// nobody holds): the door command's pipe send, and the pipe transaction under it, against a
// server in this process that answers as the input says.  The input gives the server's answer
// (a reply of the input's bytes, an empty reply, or hanging up without one) and, for the
// transaction, the caller's reply room (from nothing to more than the reply).  Checked:
//  - the door command's send counts as taken exactly when a reply of at least one byte came, and
//    the server got the request whole;
//  - the transaction gives `replied` with min(size, room) bytes, those bytes the reply's start
//    and nothing written past the room, or no reply and nothing received.
// Nothing waits: the server is there and answers at once.
#include "fuzz/fuzz_support.h"
#include "link/channel.h"
#include "link/door_frame.h"
#include "link/pipe_request.h"
#include "platform/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vantor::fuzz::require;

enum class Answer { reply, empty_reply, hang_up };

// What the server does for the next client, and what it got from it.
struct Script {
    std::mutex lock;
    std::condition_variable served_signal;
    Answer answer = Answer::reply;
    std::string reply;
    std::string request;
    int served = 0;
};

Script& script() {
    static Script* s = new Script;
    return *s;
}

const std::string& pipe_path() {
    static const std::string path =
        "\\\\127.0.0.1\\PIPE\\vantor-fuzz-" + std::to_string(::getpid());
    return path;
}

void start_server() {
    static vantor::PipeServer* server = new vantor::PipeServer(pipe_path(), 64);
    require(server->valid());
    std::thread([] {
        for (;;) {
            vantor::PipeConnection client = server->accept(-1);
            if (!client.valid()) {
                continue;
            }
            const auto request = client.receive(5000);
            Script& s = script();
            std::unique_lock<std::mutex> hold(s.lock);
            s.request = request.value_or(std::string());
            if (s.answer == Answer::reply) {
                client.reply(s.reply);
            } else if (s.answer == Answer::empty_reply) {
                client.reply({});
            }
            client.close();
            ++s.served;
            s.served_signal.notify_all();
        }
    }).detach();
}

// The request the server got for the call that has just returned.
std::string served_request(int before) {
    Script& s = script();
    std::unique_lock<std::mutex> hold(s.lock);
    s.served_signal.wait(hold, [&s, before] { return s.served > before; });
    return s.request;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    const auto answer = static_cast<Answer>(input.byte() % 3);
    const std::uint8_t room_pick = input.byte();
    const std::string reply(input.rest());
    Script& s = script();
    int served = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.answer = answer;
        s.reply = reply;
        served = s.served;
    }
    const bool replied = answer == Answer::reply && !reply.empty();

    // The door command's send, as the button makes it.
    const vantor::DoorFrame frame = vantor::build_pipe_frame(1, 3000, true);
    vantor::ServiceMessage message;
    message.route = vantor::ServiceMessage::Route::pipe;
    message.pipe_path = pipe_path();
    message.bytes =
        vantor::build_pipe_request("192.168.1.20:6000", frame.buffer.data(), frame.size);
    const vantor::SendResult sent = vantor::deliver_service_message(message);
    require((sent == vantor::SendResult::sent) == replied &&
            served_request(served) == std::string(message.bytes.begin(), message.bytes.end()));

    // The transaction with the caller's room picked by the input.
    const std::size_t rooms[] = {0, 1, 7, 2048, reply.size(), reply.size() + 1};
    const std::size_t room = rooms[room_pick % 6];
    std::vector<std::uint8_t> received(room + 16, 0xA5);
    std::size_t got = 12345;
    const std::string request = "request";
    const vantor::PipeCallResult result = vantor::call_named_pipe(
        pipe_path(), request.data(), request.size(), received.data(), room, &got, 5000, 5000);
    require(served_request(served + 1) == request);
    if (!replied || room == 0) {
        // Nothing sent back, or nothing to receive into: no reply as far as the caller knows.
        require(result != vantor::PipeCallResult::replied && got == 0);
    } else {
        const std::size_t expected = std::min(reply.size(), room);
        require(result == vantor::PipeCallResult::replied && got == expected &&
                std::memcmp(received.data(), reply.data(), expected) == 0);
    }
    require(std::all_of(received.begin() + static_cast<long>(room), received.end(),
                        [](std::uint8_t b) { return b == 0xA5; }));
    return 0;
}
