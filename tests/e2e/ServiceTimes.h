#pragma once
// What the service's kit recorded of its own clock (OFKIT_TEST_TIME_LOG): the loop's frames with
// the reading each frame's update took first, and the portal requests with the kit times at
// which they began and ended. A loaded host runs frames late, and a late tick is the one the
// next counts from; a request holds the loop. The service's own readings say which frames were
// its ticks and what its clock showed when it decided on a request, whatever the load.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace service_e2e {

// A request as the service's URL loader ran it.
struct KitRequest {
    uint64_t startMs = 0;
    std::optional<uint64_t> endMs;  // none while it runs
    std::string method;
    std::string url;
    int status = 0;
    std::string error;                    // why no response came
    std::optional<size_t> frame;          // the loop's frame it ran in; none for setup's
    uint64_t decidedMs = 0;               // the service's last clock reading before it began
    std::optional<uint64_t> readAfterMs;  // its first clock reading after the request ended

    std::string path() const {
        size_t scheme = url.find("://");
        size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        return slash == std::string::npos ? "/" : url.substr(slash);
    }
};

class ServiceTimes {
public:
    // The service's tick: more than this many milliseconds after the last one.
    static constexpr uint64_t kTickIntervalMs = 10000;

    explicit ServiceTimes(const std::string& log) {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "frame") {
                size_t n = 0;
                words >> n;
                firstReadings_.resize(n + 1);
            } else if (kind == "clock") {
                uint64_t ms = 0;
                if (words >> ms) {
                    latestMs_ = ms;
                    if (!firstReadings_.empty() && !firstReadings_.back()) {
                        firstReadings_.back() = ms;
                    }
                    if (!requests_.empty() && requests_.back().endMs &&
                        !requests_.back().readAfterMs) {
                        requests_.back().readAfterMs = ms;
                    }
                }
            } else if (kind == "request") {
                KitRequest r;
                r.decidedMs = latestMs_;
                words >> r.startMs >> r.method >> r.url;
                if (!firstReadings_.empty()) {
                    r.frame = firstReadings_.size() - 1;
                }
                requests_.push_back(r);
            } else if (kind == "answer" && !requests_.empty() && !requests_.back().endMs) {
                KitRequest& r = requests_.back();
                uint64_t ms = 0;
                words >> ms >> r.status;
                r.endMs = ms;
                std::getline(words >> std::ws, r.error);
            }
        }
    }

    const std::vector<KitRequest>& requests() const { return requests_; }
    std::vector<KitRequest> requestsTo(const std::string& path) const {
        std::vector<KitRequest> out;
        for (const auto& r : requests_) {
            if (r.path() == path) {
                out.push_back(r);
            }
        }
        return out;
    }
    // A request has begun and not ended.
    bool inFlight() const { return !requests_.empty() && !requests_.back().endMs; }
    // The kit's latest clock reading; 0 before the first.
    uint64_t latestMs() const { return latestMs_; }
    size_t frames() const { return firstReadings_.size(); }

    // The readings of the service's ticks after the tick that ran `from`, up to `to`, which ran
    // in a tick too; none when `to` did not, or a frame is missing from the log. Told as the
    // service tells them, from its own readings: a frame whose update read more than the tick
    // interval past the last tick's reading is a tick. Holds where no start of people tracking
    // moved the last tick's time between the two.
    std::optional<std::vector<uint64_t>> ticksAfter(const KitRequest& from,
                                                    const KitRequest& to) const {
        if (!from.frame || !to.frame || *to.frame <= *from.frame ||
            *to.frame >= firstReadings_.size() || !firstReadings_[*from.frame]) {
            return std::nullopt;
        }
        uint64_t lastTick = *firstReadings_[*from.frame];
        std::vector<uint64_t> ticks;
        bool toIsATick = false;
        for (size_t f = *from.frame + 1; f <= *to.frame; ++f) {
            if (!firstReadings_[f]) {
                return std::nullopt;
            }
            toIsATick = *firstReadings_[f] - lastTick > kTickIntervalMs;
            if (toIsATick) {
                lastTick = *firstReadings_[f];
                ticks.push_back(lastTick);
            }
        }
        if (!toIsATick) {
            return std::nullopt;
        }
        return ticks;
    }
    // How many ticks that is; -1 for none.
    int ticksBetween(const KitRequest& from, const KitRequest& to) const {
        auto ticks = ticksAfter(from, to);
        return ticks ? static_cast<int>(ticks->size()) : -1;
    }

private:
    std::vector<std::optional<uint64_t>> firstReadings_;  // by frame
    std::vector<KitRequest> requests_;
    uint64_t latestMs_ = 0;
};

}  // namespace service_e2e
