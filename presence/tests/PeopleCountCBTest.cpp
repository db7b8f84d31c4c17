// The applications' receiver of counts and errors.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CapturedLog.h"
#include "PeopleCountCB.h"

// A fresh receiver reads 0; each count is logged at verbose level, with a busy flag of true
// written as 1.
TEST(PeopleCountCBTest, KeepsTheLastCountAndLogsItAtVerboseLevel) {
    CapturedLog log;
    PeopleCountCB callback;
    EXPECT_EQ(callback.getLastCount(), 0);
    callback.onChange(3, true);
    EXPECT_EQ(callback.getLastCount(), 3);
    EXPECT_TRUE(callback.isCameraBusy());
    EXPECT_EQ(log.countOf("[verbose] ofxZazuVive: Number of people detected: 3 Camera busy: 1"), 1);
}

TEST(PeopleCountCBTest, AnErrorFlagIsTakenOnceAndTheTextStays) {
    CapturedLog log;
    PeopleCountCB callback;
    callback.onError("Cannot get cam stream state\n");
    EXPECT_TRUE(callback.takeErrorFlag());
    EXPECT_FALSE(callback.takeErrorFlag());
    EXPECT_EQ(callback.getErrorText(), "Cannot get cam stream state\n");
    // The text ends in a line break: the log line shows it without one, while getErrorText returns
    // it whole.
    EXPECT_EQ(log.lines().at(0),
              "[ error ] ofxZazuVive: Camera error: Cannot get cam stream state");
}

// A count clears an error flag that has not been taken yet, but the error text stays.
TEST(PeopleCountCBTest, ACountAfterAnErrorClearsTheFlag) {
    CapturedLog log(OF_LOG_ERROR);
    PeopleCountCB callback;
    callback.onError("cannot open device X");
    callback.onChange(1, false);
    EXPECT_FALSE(callback.takeErrorFlag());
    EXPECT_EQ(callback.getErrorText(), "cannot open device X");
    // The count line is verbose and stays below the error threshold.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(PeopleCountCBTest, KnowsWhetherACountCameSinceItWasCleared) {
    CapturedLog log(OF_LOG_ERROR);
    PeopleCountCB callback;
    EXPECT_FALSE(callback.countReceived());
    callback.onChange(2, false);
    EXPECT_TRUE(callback.countReceived());
    callback.clearCountReceived();
    EXPECT_FALSE(callback.countReceived());
    EXPECT_EQ(callback.getLastCount(), 2);  // the count itself stays
    // An error does not set the received mark; only a count does.
    callback.onError("cannot open device X");
    EXPECT_FALSE(callback.countReceived());
    callback.onChange(0, false);
    EXPECT_TRUE(callback.countReceived());
}

// A second thread sends 200 rising counts and then an error; the reader polls until it takes that
// flag or 20 s pass.
TEST(PeopleCountCBTest, ReportsFromAnotherThreadReachTheReader) {
    CapturedLog log(OF_LOG_ERROR);
    PeopleCountCB callback;
    std::thread reporter([&] {
        for (int i = 1; i <= 200; ++i)
            callback.onChange(i, i % 2 == 0);
        callback.onError("done");
    });
    int last = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < limit) {
        ended = callback.takeErrorFlag();
        const int now = callback.getLastCount();
        // Counts never go back: a read may skip values but never sees an older one after a newer
        // one.
        EXPECT_GE(now, last);
        last = now;
        std::this_thread::yield();
    }
    reporter.join();
    // A false here means the 20 s ran out before the error flag was taken.
    EXPECT_TRUE(ended);
    EXPECT_EQ(callback.getLastCount(), 200);
}
