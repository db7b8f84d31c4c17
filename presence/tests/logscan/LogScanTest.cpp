// Runs after the presence tests and reads every log file they wrote: none may hold a secret.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PortalFixture.h"

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

TEST(LogScan, NoLogHoldsTheTestCredentialsOrToken) {
    const std::filesystem::path root = PRESENCE_TEST_DATA;
    // The secrets, and pieces long enough to give them away.
    const std::vector<std::string> secrets = {
        portal_test::kClientId,
        portal_test::kSecret,
        portal_test::kToken,
        std::string(portal_test::kSecret).substr(20, 24),
        std::string(portal_test::kToken).substr(3, 16),
        std::string(64, 's'),  // the secret of the settings tests
        "CCCCCCCCCCCCCCCCCCCC0123456789",
        "Basic ",
    };
    size_t logs = 0;
    if (std::filesystem::exists(root)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            // A log, or the older file "<name>.log.1" it made way for.
            const auto& path = entry.path();
            const bool log = path.extension() == ".log" ||
                             (path.extension() == ".1" && path.stem().extension() == ".log");
            if (!entry.is_regular_file() || !log) {
                continue;
            }
            ++logs;
            std::string text = readAll(entry.path());
            for (const auto& secret : secrets) {
                EXPECT_EQ(text.find(secret), std::string::npos)
                    << entry.path() << " holds \"" << secret << "\"";
            }
        }
    }
    if (logs == 0 && getenv("PRESENCE_EXPECT_LOGS")) {
        ADD_FAILURE() << "no logs under " << root << ": the presence tests wrote none";
    }
}
