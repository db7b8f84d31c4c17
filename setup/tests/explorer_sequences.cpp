// The explorer's sequences as text, and the random ones: starts and steps chosen by the page.
#include <sstream>
#include <utility>

#include "explorer.h"

namespace explore {

namespace {

// The names format writes and parse reads; each table must list every value it can meet, or format
// writes nothing for it.
const std::pair<Start, const char*> kStarts[] = {
    {Start::firstRun, "first-run"},
    {Start::configured, "configured"},
    {Start::commandLine, "command-line"},
};

// Actions without a value; pick, book and release carry theirs after a hyphen.
const std::pair<Act, const char*> kActs[] = {
    {Act::next, "next"},
    {Act::back, "back"},
    {Act::ret, "return"},
    {Act::esc, "escape"},
    {Act::menuHome, "menu-home"},
    {Act::menuAccount, "menu-account"},
    {Act::menuRoom, "menu-room"},
    {Act::menuPresence, "menu-presence"},
    {Act::linkRoom, "link-room"},
    {Act::linkThresholds, "link-thresholds"},
    {Act::typeA, "type-a"},
    {Act::typeB, "type-b"},
    {Act::typeUnknown, "type-unknown"},
};
const std::pair<Act, const char*> kValuedActs[] = {
    {Act::pick, "pick-"},
    {Act::book, "book-"},
    {Act::release, "release-"},
};

// Answer::ok has no word, so it is the value when no answer word is given.
const std::pair<Answer, const char*> kAnswers[] = {
    {Answer::tokenRefused, "refused"},
    {Answer::roomsFailed, "rooms-failed"},
    {Answer::offline, "offline"},
};

// Words follow a fixed order, camera, answer, save, restart; a camera missing with a failed save
// reads "[no-camera,no-save]", and the default Env writes nothing at all.
std::string envText(const Env& env) {
    std::vector<std::string> words;
    if (!env.camera) {
        words.push_back("no-camera");
    }
    for (const auto& a : kAnswers) {
        if (env.answer == a.first) {
            words.push_back(a.second);
        }
    }
    if (env.saveFails) {
        words.push_back("no-save");
    }
    if (env.restartFails) {
        words.push_back("no-restart");
    }
    if (words.empty()) {
        return "";
    }
    std::string text = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i ? "," : "") + words[i];
    }
    return text + "]";
}

bool parseEnv(const std::string& text, Env& env, std::string& error) {
    std::istringstream in(text);
    // Words are split on commas only, so a space inside the brackets or an empty word between two
    // commas is an unknown condition.
    for (std::string word; std::getline(in, word, ',');) {
        bool known = true;
        if (word == "no-camera") {
            env.camera = false;
        } else if (word == "no-save") {
            env.saveFails = true;
        } else if (word == "no-restart") {
            env.restartFails = true;
        } else {
            known = false;
            // When two answer words are given, the later one is kept.
            for (const auto& a : kAnswers) {
                if (word == a.second) {
                    env.answer = a.first;
                    known = true;
                }
            }
        }
        if (!known) {
            error = "unknown condition '" + word + "'";
            return false;
        }
    }
    return true;
}

// "name[env]" into its name and its conditions.
bool splitToken(const std::string& token, std::string& name, Env& env, std::string& error) {
    size_t open = token.find('[');
    // With no '[' the whole token is the name and the Env keeps its defaults.
    name = token.substr(0, open);
    if (open == std::string::npos) {
        return true;
    }
    if (token.back() != ']') {
        error = "'" + token + "' lacks its ']'";
        return false;
    }
    // Takes the text between '[' and the final ']': "next[no-save]" gives "no-save".
    return parseEnv(token.substr(open + 1, token.size() - open - 2), env, error);
}

bool parseStep(const std::string& name, Step& step) {
    for (const auto& a : kActs) {
        if (name == a.second) {
            step.act = a.first;
            return true;
        }
    }
    for (const auto& a : kValuedActs) {
        const std::string prefix = a.second;
        // A valued name needs its prefix and one to three digits, so stoi cannot overflow:
        // "pick-12" gives pick 12, "pick-" and "pick-1234" are rejected, and "pick-007" reads as
        // 7.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
            name.size() - prefix.size() <= 3) {
            step.act = a.first;
            step.value = std::stoi(name.substr(prefix.size()));
            return true;
        }
    }
    return false;
}

}  // namespace

std::string format(const Sequence& sequence) {
    // A start not listed in kStarts leaves the text without a start name.
    std::string text;
    for (const auto& s : kStarts) {
        if (s.first == sequence.start) {
            text = s.second;
        }
    }
    text += envText(sequence.startEnv);
    for (const Step& step : sequence.steps) {
        text += " ";
        for (const auto& a : kActs) {
            if (a.first == step.act) {
                text += a.second;
            }
        }
        for (const auto& a : kValuedActs) {
            if (a.first == step.act) {
                // Valued acts are written as prefix and number, so parse reads them back with the
                // same value.
                text += a.second + std::to_string(step.value);
            }
        }
        text += envText(step.env);
    }
    return text;
}

bool parse(const std::string& text, Sequence& sequence, std::string& error) {
    // Reset first, so a failed parse leaves no steps from an earlier sequence.
    sequence = Sequence();
    std::istringstream in(text);
    std::string token;
    // Tokens are split on whitespace; the first is the start, with its conditions, and every later
    // one is a step: "configured[offline] next pick-2[no-save]".
    if (!(in >> token)) {
        error = "an empty sequence";
        return false;
    }
    std::string name;
    if (!splitToken(token, name, sequence.startEnv, error)) {
        return false;
    }
    bool known = false;
    for (const auto& s : kStarts) {
        if (name == s.second) {
            sequence.start = s.first;
            known = true;
        }
    }
    if (!known) {
        error = "unknown start '" + name + "'";
        return false;
    }
    while (in >> token) {
        Step step;
        if (!splitToken(token, name, step.env, error)) {
            return false;
        }
        if (!parseStep(name, step)) {
            error = "unknown action '" + name + "'";
            return false;
        }
        sequence.steps.push_back(step);
    }
    return true;
}

Sequence randomStart(std::mt19937& rng) {
    Sequence sequence;
    // Casts 0 to 2 onto Start, so this relies on the enumerators' order and count.
    sequence.start = Start(std::uniform_int_distribution<int>(0, 2)(rng));
    Env& env = sequence.startEnv;
    env.camera = std::bernoulli_distribution(0.7)(rng);
    // The weights follow the Answer enumerators in order: ok 55, and 15 each for tokenRefused,
    // roomsFailed and offline.
    env.answer = Answer(std::discrete_distribution<int>({55, 15, 15, 15})(rng));
    // A command-line start that could save is turned into one that cannot, either with no camera
    // or with a refused or unreachable portal, each half of the time.
    if (sequence.start == Start::commandLine && env.camera && env.answer != Answer::tokenRefused &&
        env.answer != Answer::offline) {
        // Settings on the command line give way to data.bin when the start cannot save them.
        if (std::bernoulli_distribution(0.5)(rng)) {
            env.camera = false;
        } else {
            env.answer =
                std::bernoulli_distribution(0.5)(rng) ? Answer::tokenRefused : Answer::offline;
        }
    }
    return sequence;
}

Chooser randomChooser(std::mt19937& rng) {
    // The rng is captured by reference, so it must outlive every use of the chooser.
    return [&rng](const PageView& page) {
        // The actions an administrator takes on the page, weighted; the menu's and the keys'
        // everywhere.
        std::vector<std::pair<Act, double>> acts;
        const bool configured = page.configured;
        // A first run still gets the menu now and then, at a fifth of the weight.
        const double menu = configured ? 1 : 0.2;
        for (Act a : {Act::menuHome, Act::menuAccount, Act::menuRoom, Act::menuPresence}) {
            acts.push_back({a, menu});
        }
        acts.push_back({Act::linkRoom, page.screen == DONE && configured ? 3 : 0.2});
        acts.push_back({Act::linkThresholds, page.screen == DONE && configured ? 3 : 0.2});
        acts.push_back({Act::ret, 1.5});
        acts.push_back({Act::esc, 1});
        const bool typing = page.screen == CONNECT;
        acts.push_back({Act::typeA, typing ? 3 : 0.3});
        acts.push_back({Act::typeB, typing ? 3 : 0.3});
        acts.push_back({Act::typeUnknown, typing ? 2 : 0.2});
        // On the configured status screen NEXT and BACK get little weight, while its two links get
        // most.
        const bool steps = !(page.screen == DONE && configured);
        acts.push_back({Act::next, steps ? 4 : 0.2});
        acts.push_back({Act::back, steps && page.screen != GETTING_STARTED ? 2 : 0.2});
        if (page.screen == SELECT_ROOM) {
            acts.push_back({Act::pick, 5});
        }
        if (page.screen == CONFIGURE) {
            acts.push_back({Act::book, 2});
            acts.push_back({Act::release, 2});
        }
        std::vector<double> weights;
        for (const auto& a : acts) {
            weights.push_back(a.second);
        }
        Step step;
        step.act =
            acts[size_t(std::discrete_distribution<int>(weights.begin(), weights.end())(rng))]
                .first;
        if (step.act == Act::pick) {
            // An index from 0 to rooms-1; with an empty list it is 0 and still out of range.
            step.value = std::uniform_int_distribution<int>(0, std::max(0, page.rooms - 1))(rng);
        } else if (step.act == Act::book || step.act == Act::release) {
            step.value = std::uniform_int_distribution<int>(kMinutesMin, kMinutesMax)(rng);
        }
        // Each step draws its own conditions: a camera 80 percent of the time, the start's answer
        // weights, and save or restart failures one time in ten each.
        step.env.camera = std::bernoulli_distribution(0.8)(rng);
        step.env.answer = Answer(std::discrete_distribution<int>({55, 15, 15, 15})(rng));
        step.env.saveFails = std::bernoulli_distribution(0.1)(rng);
        step.env.restartFails = std::bernoulli_distribution(0.1)(rng);
        return step;
    };
}

}  // namespace explore
