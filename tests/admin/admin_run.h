#pragma once
// Runs the built vantor-admin as a user would, with a shell command line tail.

#include <string>

namespace vantor::test {

struct AdminResult {
    int status = -1;
    std::string out; // standard output
};

// `arguments` is appended to the tool's path in a shell command (quote as a shell would);
// `environment` ("NAME=value ...") is put before it.
AdminResult run_admin(const std::string& arguments, const std::string& environment = "");

// The path as one shell word.
std::string shell_quoted(const std::string& text);

} // namespace vantor::test
