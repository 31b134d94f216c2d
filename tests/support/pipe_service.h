#pragma once
// The receive service's end of the door pipe for tests: records every request and answers "OK",
// or answers nothing (a service that takes the pipe and stays silent).  Header-only.

#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::test {

class PipeService {
public:
    explicit PipeService(const std::string& path, bool silent = false)
        : server_(path), silent_(silent) {
        EXPECT_TRUE(server_.valid()) << path;
        thread_ = std::thread([this] {
            std::vector<PipeConnection> held;
            while (!stop_) {
                PipeConnection client = server_.accept(50);
                if (!client.valid()) {
                    continue;
                }
                if (const auto request = client.receive(5000)) {
                    {
                        const std::lock_guard<std::mutex> lock(mutex_);
                        requests_.push_back(*request);
                    }
                    if (silent_) {
                        held.push_back(std::move(client)); // taken, never answered
                    } else {
                        client.reply("OK");
                    }
                }
            }
        });
    }
    ~PipeService() {
        stop_ = true;
        thread_.join();
    }
    PipeService(const PipeService&) = delete;
    PipeService& operator=(const PipeService&) = delete;

    std::vector<std::string> requests() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    PipeServer server_;
    bool silent_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace vantor::test
