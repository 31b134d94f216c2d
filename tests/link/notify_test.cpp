/*
 * Checks window messages carried over local datagram sockets. A WindowMessageListener bound to a
 * handle's socket name queues the numbers sent by post_window_message. next_message hands them out
 * in order and returns empty once none are left.
 */
#include "platform/notify.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace vantor {
namespace {

// Negative handles: no window of a running monitor (whose handle is its process id) uses them.
int test_handle(int k) {
    // Multiplying the process id by eight keeps the handles for k from 1 to 7 distinct, both
    // between tests and between test processes.
    return -(static_cast<int>(::getpid()) * 8 + k);
}

TEST(Notify, PostedMessageArrivesWithItsNumber) {
    WindowMessageListener window(test_handle(1));
    ASSERT_TRUE(window.valid());
    EXPECT_EQ(window_socket_name(window.handle()), "mon-win-" + std::to_string(test_handle(1)));

    EXPECT_FALSE(window.next_message());
    EXPECT_TRUE(post_window_message(test_handle(1), 0x0401));
    EXPECT_TRUE(post_window_message(test_handle(1), 0xA1B2C3D4));
    EXPECT_EQ(window.next_message(), 0x0401u);
    EXPECT_EQ(window.next_message(), 0xA1B2C3D4u);
    EXPECT_FALSE(window.next_message());
}

TEST(Notify, ShortDatagramsAreIgnored) {
    WindowMessageListener window(test_handle(2));
    ASSERT_TRUE(window.valid());
    LocalSocket sender = LocalSocket::open(SOCK_DGRAM, true);
    const std::string name = window_socket_name(test_handle(2));
    ASSERT_TRUE(sender.send_to_abstract(name, "\x01\x04\x00", 3));
    ASSERT_TRUE(sender.send_to_abstract(name, "", 0));
    // Only the first four bytes count, read low byte first, so 02 04 00 00 gives 0x0402 and the
    // trailing text is dropped. The three-byte and empty datagrams before it yield nothing.
    ASSERT_TRUE(sender.send_to_abstract(name, "\x02\x04\x00\x00 and more", 13));
    EXPECT_EQ(window.next_message(), 0x0402u);
    EXPECT_FALSE(window.next_message());
}

TEST(Notify, OneWindowPerHandleAndNoneMeansNotDelivered) {
    WindowMessageListener first(test_handle(3));
    // The name is already bound by the first listener, so the second is invalid. Handle 4 has no
    // listener at all, so posting to it reports failure.
    WindowMessageListener second(test_handle(3));
    EXPECT_TRUE(first.valid());
    EXPECT_FALSE(second.valid());
    EXPECT_FALSE(post_window_message(test_handle(4), 0x0401));
}

} // namespace
} // namespace vantor
