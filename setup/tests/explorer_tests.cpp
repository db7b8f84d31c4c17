// The explorer on the wizard: random short sequences from a first run, a configured start and a
// command line that gave way to data.bin, with a fixed seed and a bounded count, or one sequence
// the explorer printed; and rows that replay a path each.
//
//   PELORIN_EXPLORE_SEQUENCES=N  sequences to run (in place of the suites' count)
//   PELORIN_EXPLORE_SECONDS=S    stop after S seconds
//   PELORIN_EXPLORE_SEED=N       the seed
//   PELORIN_EXPLORE_REPLAY='<sequence as printed>'   runs that sequence alone
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "PortalFixture.h"
#include "explorer.h"

namespace {

using explore::Explorer;
using explore::Sequence;
using explore::Violation;

// What the suites run, each well within a minute also beside the suite's other tests: a
// sequence costs about 0.4 s, most of it waiting on the portal, sc and the camera; under the
// sanitizers up to twice as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const size_t kSuiteSequences = 50;
#else
const size_t kSuiteSequences = 80;
#endif
const unsigned kSuiteSeed = 41;

unsigned long fromEnvironment(const char* name, unsigned long otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoul(value, nullptr, 10) : otherwise;
}

std::string report(const Sequence& sequence, const Violation& v) {
    const std::string line = explore::format(sequence);
    return v.check + ": " + v.detail + "\n  at step " + std::to_string(v.step) + " of: " + line +
           "\n  replay: PELORIN_EXPLORE_REPLAY='" + line +
           "' setup_explorer_tests --gtest_filter='*RandomSequences*'";
}

class WizardExplorer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!portal_test::PortalFixture::usable(&why)) {
            GTEST_SKIP() << why;
        }
    }
};

// A sequence printed by the explorer, run alone.
void replay(const char* line) {
    Sequence sequence;
    std::string error;
    ASSERT_TRUE(explore::parse(line, sequence, error)) << error;
    Explorer explorer;
    std::optional<Violation> v = explorer.run(sequence);
    ASSERT_FALSE(v) << report(sequence, *v);
    std::cout << "[ explorer ] replayed without a fault: " << explore::format(sequence)
              << std::endl;
}

TEST_F(WizardExplorer, RandomSequencesKeepTheAdministratorsInvariants) {
    if (const char* line = std::getenv("PELORIN_EXPLORE_REPLAY"); line && *line) {
        replay(line);
        return;
    }
    const size_t count = fromEnvironment("PELORIN_EXPLORE_SEQUENCES", kSuiteSequences);
    const unsigned long seconds = fromEnvironment("PELORIN_EXPLORE_SECONDS", 0);
    std::mt19937 rng(unsigned(fromEnvironment("PELORIN_EXPLORE_SEED", kSuiteSeed)));
    Explorer explorer;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    // Each check broken, with how often and its shortest sequence.
    struct Found {
        size_t times = 0;
        std::string report;
    };
    std::map<std::string, Found> found;
    size_t sequences = 0;
    const explore::Chooser choose = explore::randomChooser(rng);
    for (; sequences < count && (seconds == 0 || elapsed() < double(seconds)); ++sequences) {
        Sequence sequence = explore::randomStart(rng);
        const size_t length = 3 + size_t(std::uniform_int_distribution<int>(0, 2)(rng));
        std::optional<Violation> v = explorer.run(sequence, choose, length);
        if (!v) {
            continue;
        }
        Found& f = found[v->check];
        if (f.times++ == 0) {
            Sequence shortest = explorer.shrink(sequence, *v);
            f.report = report(shortest, *v);
        }
    }
    std::cout << "[ explorer ] " << sequences << " sequences (" << explorer.sequencesRun()
              << " runs with shrinking) in " << elapsed() << " s" << std::endl;
    for (const auto& [check, f] : found) {
        ADD_FAILURE() << f.times << " sequences broke " << f.report;
    }
}

// A path an administrator took, replayed: each broke a check before.
struct Row {
    const char* what;
    const char* sequence;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.what;
}

class WizardExplorerRow : public WizardExplorer, public ::testing::WithParamInterface<Row> {};

TEST_P(WizardExplorerRow, KeepsTheInvariants) {
    Sequence sequence;
    std::string error;
    ASSERT_TRUE(explore::parse(GetParam().sequence, sequence, error)) << error;
    ASSERT_EQ(explore::format(sequence), GetParam().sequence) << "printed as it is read";
    Explorer explorer;
    std::optional<Violation> v = explorer.run(sequence);
    EXPECT_FALSE(v) << report(sequence, *v);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WizardExplorerRow,
    ::testing::Values(
        // An account change whose list lacks the room in force saves nothing before a room of
        // its own is picked.
        Row{"account_change", "configured menu-account type-b next"},
        // The page of the room step's failure, opened from the status screen, answers RETRY and
        // CANCEL.
        Row{"room_steps_failure_buttons", "configured[rooms-failed] link-room[rooms-failed]"},
        // A refused account change leaves the page standing in for the room step: the credentials
        // in force retried go on to the room step and save nothing.
        Row{"refused_change_keeps_the_page",
            "configured[rooms-failed] menu-presence menu-room[rooms-failed] type-unknown next "
            "type-a next"},
        // A failed save says so.
        Row{"failed_save_says_so", "configured menu-presence book-9 next[no-save]"}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.what; });

}  // namespace
