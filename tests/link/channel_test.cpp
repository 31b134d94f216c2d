// The service channel and the door command against real sockets on this machine only: a UDP
// socket on 127.0.0.1 stands in for the door device, a pipe server for the receive service.
// Device texts such as 192.168.1.20:6000 only travel inside pipe requests; nothing is sent there.

#include "link/channel.h"
#include "link/door_command.h"
#include "link/named_pipe.h"
#include "link/pipe_request.h"
#include "platform/codepage.h"
#include "platform/pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_probe.h"
#include "utility/environment.h"

#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantor {
namespace {

// Serves one pipe request in a thread: records it and answers "OK", or holds the client without
// an answer until the server is destroyed.
class OneShotService {
public:
    OneShotService(const std::string& path, bool answer) : server_(path) {
        EXPECT_TRUE(server_.valid()) << path;
        thread_ = std::thread([this, answer] {
            PipeConnection client = server_.accept(20000);
            if (!client.valid()) {
                return;
            }
            request_ = client.receive(20000);
            if (answer) {
                client.reply("OK");
            } else {
                while (!stop_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    ~OneShotService() { request(); }
    // The request once the serving thread is done with it.
    std::optional<std::string> request() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return request_;
    }

private:
    PipeServer server_;
    std::atomic<bool> stop_{false};
    std::optional<std::string> request_;
    std::thread thread_;
};

class ChannelTest : public ::testing::Test {
protected:
    ChannelTest() : home_(true) {
        set_program_directory(home_.path().string());
        static int counter = 0;
        pipe_name_ = "link-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }

    void configure(const std::string& common, const std::string& net) {
        home_.write("config.ini", "[common]\n" + common + "\n[net]\npipe-server=127.0.0.1\n" +
                                      "pipe-name=" + pipe_name_ + "\n" + net + "\n");
    }

    std::string pipe_path() const { return format_pipe_path("127.0.0.1", pipe_name_); }

    static ACE_INET_Addr address(const char* text) {
        ACE_INET_Addr a;
        EXPECT_EQ(a.set(text, AF_INET), 0);
        return a;
    }

    test::TempDir home_;
    std::string pipe_name_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes frame_bytes(const DoorFrame& frame) {
    return Bytes(frame.bytes().begin(), frame.bytes().end());
}

// The frame as the bytes of one datagram.
std::string datagram_of(const DoorFrame& frame) {
    return std::string(frame.bytes().begin(), frame.bytes().end());
}

TEST_F(ChannelTest, DatagramGoesToTheAdminPortWithTheSettingsOfEachClick) {
    test::UdpProbe device;
    configure("dev-version=0\nopen-delay=3000", "dev-admin-port=" + std::to_string(device.port()));

    // The device text names port 6000; dev-admin-port decides where the datagram goes.
    const DoorOpening first = open_door(gbk("东门") + "-127.0.0.1:6000", 0);
    EXPECT_TRUE(first.address_present);
    EXPECT_EQ(first.result, SendResult::sent);
    EXPECT_EQ(device.receive(5000), datagram_of(build_datagram_frame(3000)));

    // A host name resolves to an IPv4-mapped address, which still goes out on the IPv4 socket;
    // the changed open delay counts from the next click.
    configure("dev-version=0\nopen-delay=5", "dev-admin-port=" + std::to_string(device.port()));
    EXPECT_EQ(open_door("gate-localhost:6000", 0).result, SendResult::sent);
    const auto second = device.receive(5000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), datagram_frame_size);
    EXPECT_EQ(*second, datagram_of(build_datagram_frame(5)));
}

TEST_F(ChannelTest, PipeRequestCarriesTheDeviceAddressAndFrame) {
    configure("", "");
    OneShotService service(pipe_path(), true);

    const DoorOpening opening = open_door(gbk("门") + "-192.168.1.20:6000", 1);
    EXPECT_EQ(opening.result, SendResult::sent);

    const auto request = service.request();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->size(), 92u);
    const auto fields = parse_pipe_request(*request);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->address, "192.168.1.20:6000");
    EXPECT_EQ(fields->value_24, 48);
    EXPECT_EQ(fields->value_48, 1u);
    EXPECT_EQ(fields->payload, frame_bytes(build_pipe_frame(1, 3000, true)));
}

TEST_F(ChannelTest, DisabledPipeAndUnknownModesSendNothing) {
    test::UdpProbe device;
    configure("", "enable-pipe=0");
    PipeServer service(pipe_path());
    ASSERT_TRUE(service.valid());
    const DoorFrame frame = build_pipe_frame(0, 3000, false);
    const ACE_INET_Addr target = address("127.0.0.1:6000");

    EXPECT_EQ(send_service_message(target, frame.buffer.data(), frame.size, ChannelMode::Pipe,
                                   device.port()),
              SendResult::not_sent);
    for (int mode : {0, 2, 4, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(send_service_message(target, frame.buffer.data(), frame.size,
                                       static_cast<ChannelMode>(mode), device.port()),
                  SendResult::not_sent);
    }
    EXPECT_FALSE(service.accept(200).valid());
    EXPECT_FALSE(device.receive(200));
}

TEST_F(ChannelTest, EmptyOrUnusableDeviceAddressSendsNothing) {
    test::UdpProbe device;
    configure("dev-version=0", "dev-admin-port=" + std::to_string(device.port()));
    const DoorOpening empty = open_door(gbk("门") + "-", 0);
    EXPECT_FALSE(empty.address_present);
    // No port; a port without a host (the any-address would reach this machine, where the
    // probe listens); the any-address itself.
    for (const std::string& text :
         {std::string("gate-127.0.0.1"), gbk("东门") + "-6000", std::string("gate-0.0.0.0:6000")}) {
        SCOPED_TRACE(text);
        const DoorOpening unusable = open_door(text, 0);
        EXPECT_TRUE(unusable.address_present);
        EXPECT_FALSE(unusable.address_parsed);
        EXPECT_EQ(unusable.result, SendResult::not_sent);
        // The datagram route cannot know whether a device took a frame, and never says so.
        EXPECT_FALSE(unusable.not_taken_by_service());
    }
    EXPECT_FALSE(device.receive(200));
}

TEST_F(ChannelTest, OpeningSaysWhetherThePipeServiceTookTheCommand) {
    struct Case {
        const char* name;
        const char* net;
        const char* device;
        bool serve;
        bool not_taken;
    };
    const Case cases[] = {
        {"service replies", "", "-192.168.1.20:6000", true, false},
        {"nobody serves the pipe", "", "-192.168.1.20:6000", false, true},
        {"pipe turned off", "enable-pipe=0", "-192.168.1.20:6000", true, true},
        {"no device to name", "", "-6000", true, true},
        // The address does not fit the request whole: nothing is sent rather than a cut address
        // that names another device.
        {"address too long for the request", "", "-[2001:db8::1:0:0:1]:6000", true, true},
        {"no address at all", "", "-", true, false}, // nothing sent, nothing to mark either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure("", c.net);
        std::optional<OneShotService> service;
        if (c.serve) {
            service.emplace(pipe_path(), true);
        }
        const DoorOpening opening = open_door(gbk("门") + c.device, 0);
        EXPECT_EQ(opening.mode, ChannelMode::Pipe);
        EXPECT_EQ(opening.not_taken_by_service(), c.not_taken);
        if (service && (c.not_taken || !opening.address_present)) {
            // Unblock the serving thread, which waits for a client that never comes.
            (void)connect_pipe(pipe_path());
        }
    }
}

TEST_F(ChannelTest, MissingOrSilentServiceEndsThePipeSend) {
    configure("", "");
    auto open = [&] {
        return std::async(std::launch::async,
                          [&] { return open_door(gbk("门") + "-192.168.1.20:6000", 0); });
    };

    auto missing = open();
    ASSERT_EQ(missing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const DoorOpening no_service = missing.get();
    EXPECT_EQ(no_service.result, SendResult::failed);
    EXPECT_TRUE(no_service.not_taken_by_service());

    OneShotService silent(pipe_path(), false);
    auto unanswered = open();
    ASSERT_EQ(unanswered.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const DoorOpening no_reply = unanswered.get();
    EXPECT_EQ(no_reply.result, SendResult::failed);
    EXPECT_TRUE(no_reply.not_taken_by_service());
}

TEST(NamedPipe, ClosesTheHandleItOwns) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        CNamedPipe empty;
        EXPECT_FALSE(empty.valid());
        CNamedPipe owner(ends[1]);
        EXPECT_TRUE(owner.valid());
        CNamedPipe moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_TRUE(moved.valid());
    }
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0); // end of file: the write end was closed once
    ::close(ends[0]);
}

} // namespace
} // namespace vantor
