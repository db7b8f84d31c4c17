/*
 * Parses a scene script into named people with timed steps (enter, move, leave) and a busy/idle
 * timeline for the stream, then answers where faces are in the panorama at a time and which part
 * of each face every ISP image shows. Parsing checks each line against what came before: people
 * are declared before their steps, times per person and per stream never go back, and steps must
 * agree with whether the person is present. facesAt turns the steps into boxes, and facesOfIsp
 * cuts those boxes into ISP coordinates using ispOffset.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "text_lines.h"

namespace devices {

namespace {

constexpr size_t kMaxPeople = 256;
constexpr double kSwayPeriodSeconds = 2.7;

// Prefixes a message with the script line it is about.
std::string at(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

// The scene is built aside and written to *scene only on success, so a failed parse leaves the
// caller's scene unchanged; index maps each declared name to its slot in people_.
bool Scene::parse(const std::string& text, Scene* scene, std::string* error) {
    std::vector<std::vector<std::string>> lines;
    std::vector<int> numbers;
    if (!splitScript(text, &lines, &numbers, error)) {
        return false;
    }
    Scene result;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& w = lines[i];
        int n = numbers[i];
        if (w[0] == "person") {
            if (w.size() < 2 || index.count(w[1])) {
                *error = at(n, w.size() < 2 ? "person needs a name" : "person " + w[1] + " twice");
                return false;
            }
            if (result.people_.size() >= kMaxPeople) {
                *error = at(n, "too many people");
                return false;
            }
            ScenePerson p;
            p.name = w[1];
            // Options may come in any order and a repeated one overrides the earlier, e.g. "person
            // ann size 80 100 sway 12" gives an 80 by 100 face swaying 12 pixels.
            for (size_t k = 2; k < w.size(); ++k) {
                long a = 0, b = 0;
                double s = 0;
                if (w[k] == "size" && k + 2 < w.size() && parseInteger(w[k + 1], 1, 1200, &a) &&
                    parseInteger(w[k + 2], 1, 1200, &b)) {
                    p.width = static_cast<int>(a);
                    p.height = static_cast<int>(b);
                    k += 2;
                } else if (w[k] == "sway" && k + 1 < w.size() && parseNumber(w[k + 1], &s) &&
                           s >= 0 && s <= 400) {
                    p.sway = s;
                    k += 1;
                } else {
                    *error = at(n, "unknown person option " + w[k]);
                    return false;
                }
            }
            index[p.name] = result.people_.size();
            result.people_.push_back(p);
            continue;
        }
        double t = 0;
        // Any other line starts with a non-negative time followed by "stream" or a declared
        // person's name.
        if (!parseNumber(w[0], &t) || t < 0 || w.size() < 2) {
            *error = at(n, "expected 'person' or a time");
            return false;
        }
        if (w[1] == "stream") {
            if (w.size() != 3 || (w[2] != "busy" && w[2] != "idle")) {
                *error = at(n, "expected stream busy or stream idle");
                return false;
            }
            // Equal times are accepted; the stream timeline is checked apart from the people's
            // steps.
            if (!result.stream_.empty() && result.stream_.back().first > t) {
                *error = at(n, "times must not go back");
                return false;
            }
            result.stream_.push_back({t, w[2] == "busy"});
            continue;
        }
        auto it = index.find(w[1]);
        if (it == index.end()) {
            *error = at(n, "unknown person " + w[1]);
            return false;
        }
        ScenePerson& p = result.people_[it->second];
        ScenePerson::Key key;
        key.seconds = t;
        // Times only need to be in order within one person's steps; different people's lines may
        // interleave in any order.
        if (!p.keys.empty() && p.keys.back().seconds > t) {
            *error = at(n, "times must not go back");
            return false;
        }
        bool inside = !p.keys.empty() && p.keys.back().step != ScenePerson::Step::leave;
        if (w.size() >= 3 && (w[2] == "enter" || w[2] == "move")) {
            key.step = w[2] == "enter" ? ScenePerson::Step::enter : ScenePerson::Step::move;
            if (w.size() != 5 || !parseNumber(w[3], &key.x) || !parseNumber(w[4], &key.y) ||
                key.x < 0 || key.x >= kPanoramaWidth || key.y < 0 || key.y >= kIspHeight) {
                *error = at(n, "expected " + w[2] + " x y inside the 3958 x 1200 panorama");
                return false;
            }
            // Example: after "1 ann enter 100 200", "2 ann move 300 200" is accepted while "2 ann
            // enter 5 5" fails as already there; a move before any enter fails as not entered.
            if ((key.step == ScenePerson::Step::enter) == inside) {
                *error = at(n, inside ? w[1] + " is already there" : w[1] + " has not entered");
                return false;
            }
        } else if (w.size() == 3 && w[2] == "leave") {
            key.step = ScenePerson::Step::leave;
            if (!inside) {
                *error = at(n, w[1] + " has not entered");
                return false;
            }
        } else {
            *error = at(n, "expected enter, move or leave");
            return false;
        }
        // Counted per person, so a scene holds at most kMaxScriptLines steps for each person.
        if (p.keys.size() >= kMaxScriptLines) {
            *error = at(n, "too many steps");
            return false;
        }
        p.keys.push_back(key);
    }
    *scene = std::move(result);
    return true;
}

bool Scene::load(const std::string& path, Scene* scene, std::string* error) {
    std::string text;
    if (!readWholeFile(path, &text, error)) {
        return false;
    }
    if (!parse(text, scene, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::vector<PanoramaBox> Scene::facesAt(double t) const {
    std::vector<PanoramaBox> faces;
    for (const ScenePerson& p : people_) {
        // The last key at or before t decides whether the person is there; between a key and
        // the next move the face travels in a straight line.
        const ScenePerson::Key* last = nullptr;
        const ScenePerson::Key* next = nullptr;
        for (const auto& k : p.keys) {
            if (k.seconds <= t) {
                last = &k;
            } else {
                next = &k;
                break;
            }
        }
        if (!last || last->step == ScenePerson::Step::leave) {
            continue;
        }
        double x = last->x, y = last->y;
        // Only the way toward a move is travelled; before a leave the face stays put. Example: x
        // 100 at 2 s, move to 300 at 4 s, t 3 gives f 0.5 and x 200.
        if (next && next->step == ScenePerson::Step::move && next->seconds > last->seconds) {
            double f = (t - last->seconds) / (next->seconds - last->seconds);
            x += (next->x - last->x) * f;
            y += (next->y - last->y) * f;
        }
        // Horizontal sine sway of `sway` pixels with a 2.7 second period, zero at t 0.
        x += p.sway * std::sin(2 * M_PI * t / kSwayPeriodSeconds);
        PanoramaBox b;
        b.person = p.name;
        // Centred on x and y, e.g. x 200 and width 80 give x1 160 and x2 239; the clamps below can
        // leave a box smaller than the person near an edge.
        b.x1 = static_cast<int>(std::lround(x - p.width / 2.0));
        b.x2 = b.x1 + p.width - 1;
        b.y1 = static_cast<int>(std::lround(y - p.height / 2.0));
        b.y2 = b.y1 + p.height - 1;
        b.x1 = std::max(b.x1, 0);
        b.y1 = std::max(b.y1, 0);
        b.x2 = std::min(b.x2, kPanoramaWidth - 1);
        b.y2 = std::min(b.y2, kIspHeight - 1);
        faces.push_back(b);
    }
    return faces;
}

bool Scene::streamBusyAt(double t) const {
    // Idle before the first stream entry and when the script has none; otherwise the last entry at
    // or before t decides.
    bool busy = false;
    for (const auto& s : stream_) {
        if (s.first <= t) {
            busy = s.second;
        }
    }
    return busy;
}

int ispOffset(int isp, bool p3) {
    // Example: ISP 0 without p3 sits at position 0 with offset 2 * (kIspWidth - kIspOverlap); with
    // p3 it moves to position 2, offset 0.
    int position = p3 ? 2 - isp : isp;  // panorama position 2 is the left image
    return (2 - position) * (kIspWidth - kIspOverlap);
}

// A face goes to the ISP whose range holds its centre, so a face in an overlap can appear in two
// images; x is clipped to the image, y passes through unchanged.
std::vector<IspBox> facesOfIsp(const std::vector<PanoramaBox>& faces, int isp, bool p3) {
    std::vector<IspBox> boxes;
    int offset = ispOffset(isp, p3);
    for (const PanoramaBox& f : faces) {
        int centre = (f.x1 + f.x2) / 2;
        if (centre < offset || centre >= offset + kIspWidth) {
            continue;
        }
        IspBox b;
        b.person = f.person;
        b.x1 = static_cast<uint16_t>(std::max(f.x1 - offset, 0));
        b.x2 = static_cast<uint16_t>(std::min(f.x2 - offset, kIspWidth - 1));
        b.y1 = static_cast<uint16_t>(f.y1);
        b.y2 = static_cast<uint16_t>(f.y2);
        boxes.push_back(b);
    }
    return boxes;
}

}  // namespace devices
