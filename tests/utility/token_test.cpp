#include "utility/token.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// Expected digests computed independently (MD5 of the launch key followed by the hour number).
TEST(LaunchToken, IsTheDigestOfKeyAndWholeHoursSince1970) {
    struct Case {
        std::time_t at;
        const char* token;
    };
    const Case cases[] = {
        {0, "c0685df3434a04f4bb6ecfa8332eb099"},
        {1699999200, "b2b8ddf580caeef2b471402456cce033"}, // first second of hour 472222
        {1700002799, "b2b8ddf580caeef2b471402456cce033"}, // last second of the same hour
        {1700002800, "fdd0824dfd24dcb0c62fbb25a45e67b0"}, // the next hour
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launch_token(c.at), c.token) << c.at;
    }
}

} // namespace
} // namespace vantor
