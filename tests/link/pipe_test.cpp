// The named-pipe stand-in: one request packet, one reply packet, and every way a call can get
// stuck ends it.  Short timeouts keep the test quick; a watchdog guards against a hang.

#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

std::string unique_path(const char* what) {
    return std::string("\\\\127.0.0.1\\PIPE\\pipe-test-") + what + "-" + std::to_string(::getpid());
}

struct CallOutcome {
    PipeCallResult result;
    std::size_t reply_size;
    std::string reply;
};

// Calls in a thread so that a hang fails the test instead of stalling it.
CallOutcome call_with_watchdog(const std::string& path, const std::string& request, int connect_ms,
                               int reply_ms) {
    auto call = std::async(std::launch::async, [=] {
        std::array<char, 2048> reply{};
        std::size_t size = 0;
        const PipeCallResult result =
            call_named_pipe(path, request.data(), request.size(), reply.data(), reply.size(), &size,
                            connect_ms, reply_ms);
        return CallOutcome{result, size, std::string(reply.data(), size)};
    });
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the pipe call did not end";
        std::abort(); // the thread cannot be abandoned safely
    }
    return call.get();
}

TEST(Pipe, RequestAndReplyCrossOnce) {
    const std::string path = unique_path("roundtrip");
    PipeServer server(path);
    ASSERT_TRUE(server.valid());
    std::string received;
    std::thread service([&] {
        PipeConnection client = server.accept(20000);
        received = client.receive(20000).value_or("");
        client.reply(std::string(3000, 'r')); // longer than the caller takes
    });
    const std::string request("\x01\x00\x02 request", 10);
    const CallOutcome outcome = call_with_watchdog(path, request, 5000, 5000);
    service.join();

    EXPECT_EQ(received, request);
    EXPECT_EQ(outcome.result, PipeCallResult::replied);
    EXPECT_EQ(outcome.reply, std::string(2048, 'r'));
}

TEST(Pipe, ANameCanBeServedOnlyOnce) {
    const std::string path = unique_path("taken");
    PipeServer first(path);
    PipeServer second(path);
    EXPECT_TRUE(first.valid());
    EXPECT_FALSE(second.valid());
    EXPECT_FALSE(PipeServer(std::string(200, 'n')).valid());
}

TEST(Pipe, MissingServerFailsAtOnce) {
    EXPECT_EQ(call_with_watchdog(unique_path("missing"), "x", 5000, 5000).result,
              PipeCallResult::no_server);
    EXPECT_EQ(call_with_watchdog(std::string(200, 'n'), "x", 5000, 5000).result,
              PipeCallResult::no_server);
}

TEST(Pipe, BusyServerEndsTheCallAfterTheConnectTime) {
    const std::string path = unique_path("busy");
    PipeServer server(path, 0); // never accepts: its queue fills at once
    ASSERT_TRUE(server.valid());
    std::vector<LocalSocket> waiting;
    for (int i = 0; i < 64; ++i) {
        LocalSocket client = connect_pipe(path);
        if (!client.valid()) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
        waiting.push_back(std::move(client));
    }
    ASSERT_LT(waiting.size(), 64u) << "the queue never filled";
    EXPECT_EQ(call_with_watchdog(path, "x", 300, 300).result, PipeCallResult::busy);
}

TEST(Pipe, ServerWithoutReplyEndsTheCall) {
    const std::string path = unique_path("silent");
    PipeServer server(path);
    ASSERT_TRUE(server.valid());

    // Accepted and read, never answered.
    std::thread holder([&] {
        PipeConnection client = server.accept(20000);
        client.receive(20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    EXPECT_EQ(call_with_watchdog(path, "x", 300, 300).result, PipeCallResult::no_reply);
    holder.join();

    // Closed without an answer.
    std::thread closer([&] {
        PipeConnection client = server.accept(20000);
        client.receive(20000);
        client.close();
    });
    EXPECT_EQ(call_with_watchdog(path, "x", 300, 5000).result, PipeCallResult::no_reply);
    closer.join();
}

} // namespace
} // namespace vantor
