// Waiting on a descriptor another library owns: it returns when the descriptor is ready, when
// another thread wakes it (a wake wins, and is taken back), or at the timeout.

#include "platform/descriptor_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace vantor {
namespace {

TEST(DescriptorWait, ReturnsForTheDescriptorAWakeOrTheTimeout) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    DescriptorWait wait;
    EXPECT_EQ(wait.wait(ends[0], false, 20), DescriptorWait::Ready::timeout);
    EXPECT_EQ(wait.wait(ends[1], true, 20), DescriptorWait::Ready::ready) << "a pipe takes bytes";
    EXPECT_EQ(wait.wait(-1, false, 20), DescriptorWait::Ready::timeout) << "no descriptor";

    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_EQ(wait.wait(ends[0], false, 1000), DescriptorWait::Ready::ready);
    wait.wake();
    EXPECT_EQ(wait.wait(ends[0], false, 1000), DescriptorWait::Ready::woken) << "a wake wins";
    EXPECT_EQ(wait.wait(ends[0], false, 1000), DescriptorWait::Ready::ready) << "taken back";

    char byte = 0;
    ASSERT_EQ(::read(ends[0], &byte, 1), 1);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wait.wake();
    });
    EXPECT_EQ(wait.wait(ends[0], false, -1), DescriptorWait::Ready::woken) << "from a thread";
    waker.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
} // namespace vantor
