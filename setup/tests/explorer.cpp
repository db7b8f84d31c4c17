// Runs the explorer's sequences on the wizard object and checks every step.
#include "explorer.h"

#include <memory>

#include "AppSettings.h"
#include "explorer_checks.h"
#include "explorer_world.h"
#include "ofAppNoWindow.h"
#include "ofAppRunner.h"
#include "wizard_actions.h"

namespace explore {

namespace {

// Where the explorer clicks the home menu's entries and the status screen's links.
struct Place {
    Act act;
    WizardRect box;
};
// The explorer clicks the centre of each box, as perform's default case does.
const Place kPlaces[] = {
    {Act::menuHome, kHomeEntry},     {Act::menuAccount, kAccountEntry},
    {Act::menuRoom, kRoomEntry},     {Act::menuPresence, kPresenceEntry},
    {Act::linkRoom, kOtherRoomLink}, {Act::linkThresholds, kThresholdsLink},
};

// One run of the wizard: its setup, the steps, the checks after each.
class Session {
public:
    // The checks are built for the sequence's kind of start and keep judging every later step
    // against it.
    Session(World& w, const Sequence& sequence) : world(w), checks(w, sequence.start) {}

    // Resets the world to the start kind and applies startEnv as the start's conditions. It sets
    // the wizard up, heals the world, then judges the first drawn frame.
    std::optional<Violation> start(const Sequence& sequence) {
        world.reset(sequence.start);
        world.apply(sequence.startEnv, true);
        {
            // Held only across setup: the inner block ends right after app->setup().
            std::unique_ptr<CommandLine> arguments;
            if (sequence.start == Start::commandLine) {
                arguments = std::make_unique<CommandLine>(commandLineRecord());
            }
            app = std::make_unique<ofApp>();
            app->setup();
        }
        world.heal();
        seen = observe();
        return checks.afterStart(seen, sequence.startEnv);
    }

    // before is a copy because seen is overwritten. The step's conditions apply before the act and
    // are healed after it, so the next step starts from plain conditions.
    std::optional<Violation> step(const Step& s) {
        const Seen before = seen;
        world.apply(s.env, false);
        const bool reached = perform(s, before);
        world.heal();
        seen = observe();
        return checks.afterStep(before, seen, s, reached);
    }

    // Escape, then the setup finished from where the sequence left the wizard, all with a
    // portal that answers, a camera, and saves that succeed.
    std::optional<Violation> finishingProbe(std::string& done) {
        // Each act run is appended to done, space-separated, so a violation can name the probe's
        // steps.
        auto run = [&](Act act, int value = 0) {
            Step s;
            s.act = act;
            s.value = value;
            done += std::string(done.empty() ? "" : " ") + actName(s);
            return step(s);
        };
        const Seen before = seen;
        if (auto v = run(Act::esc)) {
            return v;
        }
        // Escape is judged against the frame seen before it, not only by the generic step checks.
        if (auto v = checks.escapeLeadsBack(before, seen)) {
            return v;
        }
        // At most 12 passes. The DONE-and-configured stop needs i > 0, so a wizard already there
        // still takes menuRoom, pick 0 and next before the loop ends.
        for (int i = 0; i < 12 && !(seen.configured && seen.screen == DONE && i > 0); ++i) {
            std::optional<Violation> v;
            switch (seen.screen) {
                case CONNECT:
                    // Types account A only on a first setup whose client ID field does not already
                    // hold it.
                    if (!seen.configured && seen.idText != accountA().clientID) {
                        v = run(Act::typeA);
                    }
                    if (!v) {
                        v = run(Act::next);
                    }
                    break;
                case SELECT_ROOM:
                    v = run(Act::pick, 0);
                    if (!v) {
                        v = run(Act::next);
                    }
                    break;
                case DONE:
                    // A configured status screen reopens the room step; an unconfigured one just
                    // presses next.
                    v = run(seen.configured ? Act::menuRoom : Act::next);
                    break;
                default:
                    v = run(Act::next);
                    break;
            }
            if (v) {
                return v;
            }
        }
        // Reached also when 12 passes end without finishing; checks.finished then judges where the
        // wizard stands.
        return checks.finished(seen);
    }

    // The null check lets the destructor call this again after an explicit end.
    void end() {
        if (app) {
            app->exit();
            app.reset();
        }
    }
    ~Session() { end(); }

    // The reduced page a Chooser sees when picking the next step.
    PageView view() const {
        return {seen.screen, seen.error, seen.configured, int(seen.offered.size())};
    }

private:
    // Whether the input reached the wizard's handlers (a click on a drawn, enabled button).
    bool perform(const Step& s, const Seen& before) {
        ofApp& a = *app;
        switch (s.act) {
            case Act::next:
                // Decided by the frame drawn before the step: a button with no label or disabled
                // is not clicked, and the step counts as not reached.
                if (!before.nextLabel.empty() && before.nextEnabled) {
                    next(a);
                    return true;
                }
                return false;
            case Act::back:
                if (!before.backLabel.empty() && before.backEnabled) {
                    back(a);
                    return true;
                }
                return false;
            case Act::ret:
                // 13 is Return and 27 is Escape; keys always reach the wizard.
                key(a, 13);
                return true;
            case Act::esc:
                key(a, 27);
                return true;
            case Act::pick:
                // The chooser takes input on the room step only.
                if (a.screen != SELECT_ROOM || s.value >= a.roomList->getNumItems()) {
                    return false;
                }
                // Opens the dropdown through its button event first when it is closed.
                if (!a.dropdownOpen) {
                    a.onButtonEvent(ofxDatGuiButtonEvent(a.roomDropdown.get()));
                }
                pick(a, s.value);
                return true;
            case Act::book:
            case Act::release:
                if (a.screen != CONFIGURE) {
                    return false;
                }
                (s.act == Act::book ? a.bookSlider : a.releaseSlider)->setValue(s.value, true);
                return true;
            case Act::typeA:
            case Act::typeB:
            case Act::typeUnknown: {
                // Typed into the inputs (keys reach them on every screen), each focus ending with
                // its change event.
                const Account& account = s.act == Act::typeA   ? accountA()
                                         : s.act == Act::typeB ? accountB()
                                                               : unknownAccount();
                a.clientIdInput->setText(account.clientID);
                a.onTextInputEvent(
                    ofxDatGuiTextInputEvent(a.clientIdInput.get(), account.clientID));
                a.secretInput->setText(account.secret);
                a.onTextInputEvent(ofxDatGuiTextInputEvent(a.secretInput.get(), account.secret));
                return true;
            }
            default:
                // Clicks the box centre, e.g. x0 40 and x1 80 give x 60. An act with no place
                // still reports reached.
                for (const Place& p : kPlaces) {
                    if (p.act == s.act) {
                        a.mousePressed((p.box.x0 + p.box.x1) / 2, (p.box.y0 + p.box.y1) / 2, 0);
                    }
                }
                return true;
        }
    }

    Seen observe() {
        // Cleared first so seeWizard reads only this frame's drawing.
        world.drawn.clear();
        app->draw();
        return seeWizard(*app, world);
    }

    World& world;
    Checks checks;
    std::unique_ptr<ofApp> app;
    Seen seen;
};

}  // namespace

// Formats a one-step sequence with a default Env, then keeps the text after the first space.
std::string actName(const Step& step) {
    Sequence one;
    one.steps.push_back(step);
    one.steps.back().env = Env();
    const std::string text = format(one);
    return text.substr(text.find(' ') + 1);
}

Explorer::Explorer() : world(std::make_unique<World>()) {
    // A windowless 800 by 540 runner, so the wizard can draw without a display.
    ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 800, 540, OF_WINDOW);
}

Explorer::~Explorer() {
    ofLogToConsole();
}

// Steps run in order. When they run out and a chooser is given, chosen steps are appended in place
// until length, so the caller keeps them for replay and shrinking.
std::optional<Violation> Explorer::run(Sequence& sequence, const Chooser& more, size_t length) {
    ++runs;
    Session session(*world, sequence);
    if (auto v = session.start(sequence)) {
        return v;
    }
    for (size_t i = 0;; ++i) {
        if (i == sequence.steps.size()) {
            if (!more || sequence.steps.size() >= length) {
                break;
            }
            sequence.steps.push_back(more(session.view()));
        }
        if (auto v = session.step(sequence.steps[i])) {
            // The index of the failing step; a finishing-probe failure gets steps.size(), one past
            // the last.
            v->step = int(i);
            return v;
        }
    }
    std::string probe;
    if (auto v = session.finishingProbe(probe)) {
        v->step = int(sequence.steps.size());
        v->detail += " (in the finishing probe: " + probe + ")";
        return v;
    }
    return std::nullopt;
}

Sequence Explorer::shrink(const Sequence& failing, Violation& violation) {
    Sequence best = failing;
    // A candidate counts only if the same check fails again, and then it replaces best and the
    // violation.
    auto stillFails = [&](Sequence candidate) {
        std::optional<Violation> v = run(candidate);
        if (v && v->check == violation.check) {
            best = candidate;
            violation = *v;
            return true;
        }
        return false;
    };
    // Plain conditions, one at a time: a camera, a portal that answers, saves and restarts that
    // succeed.
    const std::function<void(Env&)> plainer[] = {
        [](Env& e) { e.camera = true; },
        [](Env& e) { e.answer = Answer::ok; },
        [](Env& e) { e.saveFails = false; },
        [](Env& e) { e.restartFails = false; },
    };
    // The fewest steps that still break it, in their order: every choice of fewer steps, from
    // none up, for a short sequence; one step less at a time for a longer one.
    const size_t n = failing.steps.size();
    // For up to 10 steps, every subset is tried by size, smallest first, in order. A failing
    // 3-step sequence tries none, then each single step, then each pair; the full set is not
    // retried. If nothing smaller fails, best stays the input.
    if (n <= 10) {
        bool found = false;
        for (size_t keep = 0; keep < n && !found; ++keep) {
            // Up to 1024 masks per size for ten steps; a mask is skipped unless it keeps exactly
            // keep steps.
            for (unsigned mask = 0; mask < (1u << n) && !found; ++mask) {
                if (size_t(__builtin_popcount(mask)) != keep) {
                    continue;
                }
                Sequence candidate = failing;
                candidate.steps.clear();
                for (size_t i = 0; i < n; ++i) {
                    if (mask & (1u << i)) {
                        candidate.steps.push_back(failing.steps[i]);
                    }
                }
                found = stillFails(candidate);
            }
        }
    }
    // Then fewer steps and plainer conditions, until neither helps.
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (size_t i = 0; i < best.steps.size() && !smaller; ++i) {
            Sequence candidate = best;
            candidate.steps.erase(candidate.steps.begin() + long(i));
            smaller = stillFails(candidate);
        }
        // Position 0 is startEnv; position i is step i-1's env, hence the <=.
        for (size_t i = 0; i <= best.steps.size() && !smaller; ++i) {
            for (const auto& plain : plainer) {
                Sequence candidate = best;
                Env& env = i == 0 ? candidate.startEnv : candidate.steps[i - 1].env;
                const Env before = env;
                plain(env);
                // Only a change that alters the Env counts, so an already-plain condition cannot
                // keep the loop going.
                if (!(env == before) && stillFails(candidate)) {
                    smaller = true;
                    break;
                }
            }
        }
    }
    return best;
}

}  // namespace explore
