#pragma once
// Explores the wizard's paths: short sequences of an administrator's actions on the wizard
// object, without a window, against the local portal with two accounts, the in-process camera
// and the fake sc; after every step it checks what an administrator relies on. A sequence is
// written as one line of text that replays it.

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wizard_values.h"

namespace explore {

enum class Start { firstRun, configured, commandLine };
// The portal's answer to the requests of a step.
enum class Answer { ok, tokenRefused, roomsFailed, offline };

// What the world does during a step.
struct Env {
    bool camera = true;
    Answer answer = Answer::ok;
    bool saveFails = false;     // data.bin cannot be written
    bool restartFails = false;  // sc cannot start the service
    bool operator==(const Env& o) const {
        return camera == o.camera && answer == o.answer && saveFails == o.saveFails &&
               restartFails == o.restartFails;
    }
};

enum class Act {
    next,  // a click on the NEXT button (RETRY, SAVE, FINISH) where one is drawn
    back,  // a click on the BACK button (CANCEL) where one is drawn
    ret,
    esc,
    menuHome,
    menuAccount,
    menuRoom,
    menuPresence,
    linkRoom,
    linkThresholds,
    pick,     // the chooser opened and room `value` clicked
    book,     // the booking slider moved to `value`
    release,  // the release slider moved to `value`
    typeA,    // the credentials of the first account typed into the two inputs
    typeB,    // the second account's
    typeUnknown,
};

struct Step {
    Act act = Act::next;
    int value = 0;
    Env env;
};

struct Sequence {
    Start start = Start::firstRun;
    Env startEnv;
    std::vector<Step> steps;
};

std::string format(const Sequence& sequence);
// A step's action as format writes it, without its conditions.
std::string actName(const Step& step);
// False, with a reason, when `text` is not a line that format writes.
bool parse(const std::string& text, Sequence& sequence, std::string& error);

struct Violation {
    std::string check;
    std::string detail;
    // -1 at the start; from steps.size() on, in the finishing probe after the sequence.
    int step = -1;
};

// The page an action is chosen on.
struct PageView {
    WizardScreen screen;
    WizardError error;
    bool configured;
    int rooms;  // items of the room list
};

// Picks the next step of a random sequence.
using Chooser = std::function<Step(const PageView&)>;
Chooser randomChooser(std::mt19937& rng);
Sequence randomStart(std::mt19937& rng);

class World;

class Explorer {
public:
    Explorer();
    ~Explorer();
    Explorer(const Explorer&) = delete;
    Explorer& operator=(const Explorer&) = delete;

    // Runs the sequence from its start, then, as long as `more` is set and the sequence is
    // shorter than `length`, steps `more` chooses (added to the sequence). The first violation.
    std::optional<Violation> run(Sequence& sequence, const Chooser& more = {}, size_t length = 0);
    // A shortest sequence found that still breaks the same check, and its violation.
    Sequence shrink(const Sequence& failing, Violation& violation);
    size_t sequencesRun() const { return runs; }

private:
    std::unique_ptr<World> world;
    size_t runs = 0;
};

}  // namespace explore
