#pragma once
// A fresh data folder per test (under the build folder, so the log scan finds its logs), with
// the kit's log sent to a file in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "ofLog.h"
#include "ofUtils.h"

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::path(PRESENCE_TEST_DATA) / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ofSetDataPathRoot(folder.string());
        ofSetLogLevel(OF_LOG_VERBOSE);
        ofLogToFile("test.log", false);
    }
    void TearDown() override { ofLogToConsole(); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    static std::string readBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void writeBytes(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // The log's message lines (without the opening banner), each without its line feed.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(readBytes(path("test.log")));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '[') {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Each message as (padded level word, text after the timestamp); fails on a line that does
    // not have the kit's format: "[" level "] " "%Y-%m-%d-%H-%M-%S-%i" text.
    using Message = std::pair<std::string, std::string>;
    std::vector<Message> messages() const {
        const std::string stamp = "dddd-dd-dd-dd-dd-dd-ddd";
        std::vector<Message> out;
        for (const auto& line : logLines()) {
            bool ok = line.size() >= 10 + stamp.size() && line.compare(8, 2, "] ") == 0;
            for (size_t i = 0; ok && i < stamp.size(); ++i) {
                char c = line[10 + i];
                ok = stamp[i] == 'd' ? isdigit(static_cast<unsigned char>(c)) != 0 : c == '-';
            }
            EXPECT_TRUE(ok) << line;
            if (ok) {
                out.emplace_back(line.substr(1, 7), line.substr(10 + stamp.size()));
            }
        }
        return out;
    }

    std::filesystem::path folder;
};
