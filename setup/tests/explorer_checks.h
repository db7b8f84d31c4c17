#pragma once
// What the explorer sees of the wizard after a step, and the checks it makes on it.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "explorer_world.h"
#include "ofApp.h"

namespace explore {

enum class Page { welcome, credentials, errorPage, room, thresholds, closing, status };

struct Seen {
    WizardScreen screen = GETTING_STARTED;
    WizardError error = NONE;
    bool configured = false;
    Page page = Page::welcome;
    std::vector<DrawnText> texts;
    // The two buttons' labels as drawn (empty when the button is not drawn), and their state.
    std::string nextLabel, backLabel;
    bool nextEnabled = false, backEnabled = false;
    std::string chooser;
    int selected = -1;
    std::vector<std::string> offered;  // the room list's items
    std::vector<RoomResource> rooms;   // the entries they pick
    std::string idText, secretText;
    SavedSettings settings;  // what the wizard holds: the open step's, or the status screen's
    std::optional<nlohmann::json> onFile;
};

// Draws the wizard's page (the texts reach the world's hook) and reads it.
Seen seeWizard(ofApp& app, World& world);

extern const char* const kNotSaved;
extern const char* const kNotRestarted;

class Checks {
public:
    Checks(World& w, Start start) : world(w), membersOnFile(start != Start::firstRun) {}

    std::optional<Violation> afterStart(const Seen& seen, const Env& env);
    // `reached`: the step's input reached the wizard (a click on a drawn, enabled button).
    std::optional<Violation> afterStep(const Seen& before, const Seen& after, const Step& step,
                                       bool reached);
    std::optional<Violation> escapeLeadsBack(const Seen& before, const Seen& after) const;
    std::optional<Violation> finished(const Seen& seen) const;

private:
    enum class Failure { none, notSaved, notRestarted };
    // Whether the step is one that the page presents as saving.
    bool presentsSaving(const Seen& before, const Step& step, bool reached) const;
    // The checks that hold in every state.
    std::optional<Violation> always(const Seen& seen) const;
    std::optional<Violation> fileHoldsARoomOfItsAccount(const Seen& seen) const;
    std::optional<Violation> pageShowsWhatIsSaved(const Seen& seen) const;
    std::optional<Violation> chooserShowsARoomOffered(const Seen& seen) const;
    std::optional<Violation> drawnButtonsAnswer(const Seen& seen) const;
    std::optional<Violation> failureIsShown(const Seen& seen) const;

    World& world;
    bool membersOnFile;
    // The account step stands in for the room step whose list it failed to get.
    bool roomStepsPage = false;
    Failure expected = Failure::none;
    size_t scSeen = 0;
};

}  // namespace explore
