// Any datagrams as refresh notifications, through a real socket: a window's listener and a
// sender in this process.  The input is cut into up to eight datagrams of up to 300 bytes.
// Checked: the listener gives, in order, the first four bytes (little-endian) of every datagram
// of four bytes or more, drops the shorter ones, and then has nothing more.
#include "fuzz/fuzz_support.h"
#include "platform/local_socket.h"
#include "platform/notify.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

vantor::WindowMessageListener& listener() {
    // A handle no window publishes: negative, and this process's own.
    static vantor::WindowMessageListener window(-static_cast<int>(::getpid()));
    return window;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!listener().valid()) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantor::fuzz::Input input(data, size);
    vantor::WindowMessageListener& window = listener();
    const std::string name = vantor::window_socket_name(window.handle());
    vantor::LocalSocket sender = vantor::LocalSocket::open(SOCK_DGRAM, true);

    std::vector<std::uint32_t> expected;
    for (int k = 0; k < 8 && !input.rest().empty(); ++k) {
        const std::string_view datagram = input.piece(300);
        if (!sender.send_to_abstract(name, datagram.data(), datagram.size())) {
            std::abort();
        }
        if (datagram.size() >= 4) {
            const auto b = [&](int i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(datagram[i]));
            };
            expected.push_back(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        }
    }
    for (const std::uint32_t number : expected) {
        if (window.next_message() != number) {
            std::abort();
        }
    }
    if (window.next_message().has_value()) {
        std::abort();
    }
    return 0;
}
