// Any device text: the address after its last '-', parsed as the door command parses it.
// Checked: a text without ':' or with nothing before or after its last ':' is refused, as is
// the unspecified address; an accepted address is written back as numeric text that reads back
// as itself with the same port, and a refused one leaves the output as it was.
//
// Host names are never looked up: this program's getaddrinfo passes AI_NUMERICHOST to the C
// library's and the older resolver calls fail, so no text makes the fuzzer send a query to a
// name server.
#include "link/device_address.h"
#include "record/message_line.h"

#include <ace/INET_Addr.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <netdb.h>
#include <string>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    struct addrinfo numeric {};
    if (hints != nullptr) {
        numeric = *hints;
    }
    numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
    return real(node, service, &numeric, result);
}

extern "C" struct hostent* gethostbyname(const char*) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
}

extern "C" int gethostbyname_r(const char*, struct hostent*, char*, size_t, struct hostent** out,
                               int* error) {
    *out = nullptr;
    *error = HOST_NOT_FOUND;
    return HOST_NOT_FOUND;
}

extern "C" int gethostbyname2_r(const char*, int, struct hostent*, char*, size_t,
                                struct hostent** out, int* error) {
    *out = nullptr;
    *error = HOST_NOT_FOUND;
    return HOST_NOT_FOUND;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string device(reinterpret_cast<const char*>(data), size);
    const std::string text = vantor::device_address(device);
    if (text.size() > device.size() || text.find('-') != std::string::npos) {
        std::abort();
    }

    const ACE_INET_Addr before(static_cast<u_short>(9), "127.0.0.1");
    ACE_INET_Addr address = before;
    const bool parsed = vantor::parse_device_address(text, address);
    const auto colon = text.rfind(':');
    if (!parsed) {
        if (address != before || address.get_port_number() != 9) {
            std::abort();
        }
        return 0;
    }
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || address.is_any() ||
        (address.get_type() == AF_INET6 && address.is_ipv4_mapped_ipv6())) {
        std::abort();
    }
    // The numeric text (what the pipe request carries) reads back as itself.  An IPv6 scope
    // ("%eth0") is not part of it.
    const std::string numeric = vantor::numeric_address_text(address);
    ACE_INET_Addr again;
    if (numeric.empty() || !vantor::parse_device_address(numeric, again) ||
        vantor::numeric_address_text(again) != numeric ||
        again.get_port_number() != address.get_port_number()) {
        std::abort();
    }
    return 0;
}
