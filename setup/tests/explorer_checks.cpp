/*
 * Turns the wizard's state after a step into a Seen and judges it: seeWizard reads the app's
 * screen, widgets, drawn texts and data.bin, and Checks compares the views before and after a
 * step. afterStart and afterStep first drain the world's counts of saves, sc calls and error
 * lines, so each step is judged by its own effects only. They check that only an action presented
 * as saving saves, that a save and an sc call come together, and that a finished page follows only
 * a save and restart that succeeded. Both then run always, the state checks in a fixed order,
 * returning the first failure. Between steps Checks keeps the sc count already seen, the failure
 * message now due and whether the account page stands in for the room step.
 */
#include "explorer_checks.h"

#include <algorithm>

#include "ofxDatGuiComponent.h"

using nlohmann::json;

namespace explore {

const char* const kNotSaved = "The settings could not be saved.";
const char* const kNotRestarted = "The service could not be restarted.";

namespace {

// The colour a failure message must be drawn in for failureIsShown to accept it.
const int kAlertRed = 0xFF0909;

Page pageOf(WizardScreen screen, WizardError error, bool configured) {
    switch (screen) {
        case GETTING_STARTED:
            return Page::welcome;
        case CONNECT:
            // Only NONE and TOKEN_FAILED keep the account step's own page with its inputs; any
            // other error on CONNECT draws the error page instead.
            return error == NONE || error == TOKEN_FAILED ? Page::credentials : Page::errorPage;
        case SELECT_ROOM:
            return Page::room;
        case CONFIGURE:
            return Page::thresholds;
        default:
            // Every screen not listed above maps here, so one screen value reads as two pages
            // depending on whether settings exist.
            return configured ? Page::status : Page::closing;
    }
}

const char* pageName(Page page) {
    // Indexed by the Page's ordinal, so this list must keep the order of the Page enumerators.
    const char* const names[] = {"welcome",    "credentials",  "error page",   "room step",
                                 "thresholds", "closing page", "status screen"};
    return names[int(page)];
}

// The label drawn inside a widget's place, or "" when none is.
std::string drawnIn(const std::vector<DrawnText>& texts, const WidgetPlace& place) {
    // The first text in draw order whose anchor falls in the place's box wins; the box is the
    // place's width and one widget row high.
    for (const DrawnText& t : texts) {
        if (t.x >= place.x && t.x < place.x + place.width && t.y >= place.y &&
            t.y < place.y + kWidgetRowHeight) {
            return t.text;
        }
    }
    return "";
}

bool drawnText(const std::vector<DrawnText>& texts, const std::string& text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const DrawnText& t) { return t.text == text; });
}

SavedSettings recordIn(const json& doc) {
    // Missing members fall back to "" or 0, so a document lacking them yields a record that
    // matches no account.
    SavedSettings s;
    s.clientID = doc.value("cid", "");
    s.secret = doc.value("cs", "");
    s.roomId = doc.value("rid", "");
    s.roomName = doc.value("rn", "");
    s.autoReleaseMinutes = doc.value("te", 0);
    s.autoBookMinutes = doc.value("tf", 0);
    return s;
}

bool sameRecord(const SavedSettings& a, const SavedSettings& b) {
    return a.clientID == b.clientID && a.secret == b.secret && a.roomId == b.roomId &&
           a.roomName == b.roomName && a.autoReleaseMinutes == b.autoReleaseMinutes &&
           a.autoBookMinutes == b.autoBookMinutes;
}

std::string describe(const SavedSettings& s) {
    const Account* account = accountOf(s.clientID, s.secret);
    // Compares addresses, so only the two fixed account objects are named; a null from accountOf
    // reads as unknown credentials.
    const std::string who = account == &accountA()   ? "account A"
                            : account == &accountB() ? "account B"
                                                     : "unknown credentials";
    return who + ", room " + s.roomName + " <" + s.roomId + ">, book " +
           std::to_string(s.autoBookMinutes) + ", release " + std::to_string(s.autoReleaseMinutes);
}

std::optional<Violation> violation(const std::string& check, const std::string& detail) {
    // The step stays -1 here.
    return Violation{check, detail, -1};
}

bool isMenuEntry(Act act) {
    return act == Act::menuHome || act == Act::menuAccount || act == Act::menuRoom ||
           act == Act::menuPresence;
}

}  // namespace

Seen seeWizard(ofApp& app, World& world) {
    Seen s;
    s.screen = app.screen;
    s.error = app.wizardError;
    s.configured = app.settings.configured;
    s.page = pageOf(s.screen, s.error, s.configured);
    // The texts are copied from the world's hook as they stand; this function draws nothing.
    s.texts = world.drawn;
    s.nextLabel = drawnIn(s.texts, kNextButtonPlace);
    s.backLabel = drawnIn(s.texts, kBackButtonPlace);
    s.nextEnabled = app.nextButton->getEnabled();
    s.backEnabled = app.backButton->getEnabled();
    s.chooser = app.roomDropdown->getLabel();
    s.selected = app.selectedRoom;
    for (int i = 0; i < app.roomList->getNumItems(); ++i) {
        s.offered.push_back(app.roomList->get(i)->getLabel());
    }
    s.rooms = app.portal.rooms;
    s.idText = app.clientIdInput->getText();
    s.secretText = app.secretInput->getText();
    s.settings = app.settings;
    s.onFile = world.onFile();
    return s;
}

bool Checks::presentsSaving(const Seen& before, const Step& step, bool reached) const {
    // Only Return, or a NEXT click that reached the wizard, can count as saving; BACK, the menu
    // and typing never do.
    if (!(step.act == Act::ret || (step.act == Act::next && reached))) {
        return false;
    }
    switch (before.screen) {
        case CONFIGURE:
            return true;
        case SELECT_ROOM:
            // The configured room step saves only once a room in its list is picked.
            return before.configured && before.selected >= 0;
        case CONNECT: {
            // A first run saves nothing from the account step, and with NO_CAMERA the step does
            // not save either.
            if (!before.configured || before.error == NO_CAMERA) {
                return false;
            }
            // The page that stands in for the room step retries its list with the credentials in
            // force: that saves nothing before the room step's SAVE.
            const SavedSettings inForce =
                before.onFile ? recordIn(*before.onFile) : SavedSettings();
            return !(roomStepsPage && before.idText == inForce.clientID &&
                     before.secretText == inForce.secret);
        }
        default:
            return false;
    }
}

std::optional<Violation> Checks::afterStart(const Seen& seen, const Env& env) {
    // Draining the counts here makes the first step's checks see only what that step did.
    const int saves = world.takeSaves();
    scSeen = world.scCalls();
    // Errors logged during the start are discarded, because a start failure shows no message.
    world.takeErrorLines();
    // The start saves valid settings again, and restarts the service, when the portal takes
    // them and a camera is there; a failure then is only logged.
    const bool startSaves = membersOnFile && env.camera && env.answer != Answer::tokenRefused &&
                            env.answer != Answer::offline;
    // Without a file from the start, a camera and a portal that takes the token, any save at the
    // start breaks the check.
    if (saves > 0 && !startSaves) {
        return violation("saved-only-by-a-saving-action", "the start saved data.bin");
    }
    // Saves and sc calls must both be present or both absent: one save with no sc call is reported
    // as a save without a restart.
    if ((scSeen > 0) != (saves > 0)) {
        return violation(
            saves > 0 ? "a-save-restarts-the-service" : "service-restarted-only-after-a-save",
            "at the start: " + std::to_string(saves) + " saves, " + std::to_string(scSeen) +
                " sc calls");
    }
    // Nothing failed in view, so no failure message is due on the first page.
    expected = Failure::none;
    return always(seen);
}

std::optional<Violation> Checks::afterStep(const Seen& before, const Seen& after, const Step& step,
                                           bool reached) {
    const int saves = world.takeSaves();
    const size_t sc = world.scCalls();
    // scCalls is a running total, so a rise over the last value seen means sc ran during this
    // step.
    const bool scRan = sc > scSeen;
    scSeen = sc;
    const std::vector<std::string> errors = world.takeErrorLines();
    const bool saving = presentsSaving(before, step, reached);

    // Leaving a page: another screen, a jump of the menu or a status link, CANCEL or Escape.
    const bool jump =
        before.configured &&
        (isMenuEntry(step.act) || ((step.act == Act::linkRoom || step.act == Act::linkThresholds) &&
                                   before.page == Page::status));
    // Only a configured wizard counts Escape and a reached BACK (then CANCEL) as leaving, since
    // they leave the page even on the same screen.
    const bool left =
        after.screen != before.screen || jump ||
        (before.configured && (step.act == Act::esc || (step.act == Act::back && reached)));
    const bool opensRoomStep =
        before.configured &&
        (step.act == Act::menuRoom || (step.act == Act::linkRoom && before.page == Page::status));
    // Opening the room step may land on the account page when the list cannot be fetched; that
    // page then counts as the room step until it is left.
    if (opensRoomStep && after.screen == CONNECT) {
        roomStepsPage = true;
    } else if (left) {
        roomStepsPage = false;
    }

    const bool saveFailed = std::any_of(errors.begin(), errors.end(), [](const std::string& l) {
        return l.find("ERROR SAVING") != std::string::npos;
    });
    const bool says_done = after.page == Page::closing || after.page == Page::status;
    // The due message is chosen in priority order: a failed save, then a save with sc but no
    // finished page (the restart failed), else it is cleared by an action that submits or leaves;
    // typing, picking or sliders keep the previous one.
    if (saveFailed) {
        expected = Failure::notSaved;
    } else if (saves > 0 && scRan && !says_done) {
        expected = Failure::notRestarted;
    } else if ((step.act == Act::next && reached) || step.act == Act::ret || left) {
        expected = Failure::none;
    }

    const std::string on = std::string(" on the ") + pageName(before.page);
    // The checks run in this order and the first failure is the one reported, so an unexpected
    // save is named before any sc mismatch it also causes.
    if (saves > 0 && !saving) {
        return violation("saved-only-by-a-saving-action",
                         "data.bin saved by " + actName(step) + on + ": " +
                             (after.onFile ? describe(recordIn(*after.onFile)) : "?"));
    }
    if (scRan && saves == 0) {
        return violation("service-restarted-only-after-a-save",
                         "sc ran after " + actName(step) + on);
    }
    if (saves > 0 && !scRan) {
        return violation("a-save-restarts-the-service", "no sc call after the save");
    }
    // A saving step that ends on the closing or status page needs a save and an sc call in a step
    // whose conditions let both succeed.
    if (saving && says_done &&
        !(saves > 0 && scRan && !step.env.saveFails && !step.env.restartFails)) {
        return violation("done-is-done", std::string("the ") + pageName(after.page) + " after " +
                                             actName(step) + on +
                                             " without a save and a restart that succeeded");
    }
    // What was written must equal what the wizard now holds, field by field.
    if (saves > 0 && after.onFile && !sameRecord(recordIn(*after.onFile), after.settings)) {
        return violation("saved-what-the-screen-shows",
                         "data.bin holds " + describe(recordIn(*after.onFile)) + ", the " +
                             pageName(after.page) + " " + describe(after.settings));
    }
    return always(after);
}

std::optional<Violation> Checks::always(const Seen& seen) const {
    // Each check is a const member pointer called on this; the first violation ends the loop.
    for (auto check : {&Checks::fileHoldsARoomOfItsAccount, &Checks::pageShowsWhatIsSaved,
                       &Checks::chooserShowsARoomOffered, &Checks::drawnButtonsAnswer,
                       &Checks::failureIsShown}) {
        if (auto v = (this->*check)(seen)) {
            return v;
        }
    }
    return std::nullopt;
}

std::optional<Violation> Checks::fileHoldsARoomOfItsAccount(const Seen& seen) const {
    // Before any save there may be no file, and that is allowed here.
    if (!seen.onFile) {
        return std::nullopt;
    }
    const SavedSettings s = recordIn(*seen.onFile);
    const Account* account = accountOf(s.clientID, s.secret);
    // The room must be in the list of the account whose credentials are on file, matching both its
    // address and its name; unknown credentials never pass.
    const bool listed =
        account && std::any_of(account->rooms.begin(), account->rooms.end(), [&](const auto& r) {
            return r.email == s.roomId && r.name == s.roomName;
        });
    if (!listed) {
        return violation("saved-room-of-the-saved-account", "data.bin holds " + describe(s));
    }
    // Starts other than a first run begin with a file holding aa and zz, and each save must keep
    // both unchanged.
    if (membersOnFile && !(seen.onFile->value("aa", json()) == kMembersOnFile["aa"] &&
                           seen.onFile->value("zz", json()) == kMembersOnFile["zz"])) {
        return violation("saved-keeps-other-members", "data.bin lost aa or zz");
    }
    return std::nullopt;
}

std::optional<Violation> Checks::pageShowsWhatIsSaved(const Seen& seen) const {
    if (seen.page != Page::status && seen.page != Page::closing) {
        return std::nullopt;
    }
    // A finished page with no file is reported under the check of that page.
    if (!seen.onFile) {
        return violation(seen.page == Page::status ? "status-shows-what-is-saved" : "done-is-done",
                         std::string("the ") + pageName(seen.page) + " without data.bin");
    }
    const SavedSettings file = recordIn(*seen.onFile);
    if (seen.page == Page::closing) {
        // The closing sentence must name the saved room, and the wizard's record must equal the
        // file.
        if (!drawnText(seen.texts, "Any ad hoc meetings in " + file.roomName +
                                       "\nwill be automatically taken care of by Tavro and "
                                       "Rezod Zazuvive.") ||
            !sameRecord(file, seen.settings)) {
            return violation("done-is-done", "the closing page shows " + describe(seen.settings) +
                                                 ", data.bin holds " + describe(file));
        }
        return std::nullopt;
    }
    // The status screen draws the room name in capitals at its label's place and each threshold as
    // a tab-separated line; a book value of 5 must appear as the line ending in "5 minutes".
    const bool shown =
        drawnIn(seen.texts, kRoomLabelPlace) == ofxDatGuiToUpper(file.roomName) &&
        drawnText(seen.texts, "Auto-book the room after:\t\t\t" +
                                  std::to_string(file.autoBookMinutes) + " minutes") &&
        drawnText(seen.texts, "Auto-release the room after:\t\t" +
                                  std::to_string(file.autoReleaseMinutes) + " minutes") &&
        seen.settings.clientID == file.clientID && seen.settings.secret == file.secret;
    if (!shown) {
        return violation("status-shows-what-is-saved", "the status screen shows " +
                                                           describe(seen.settings) +
                                                           ", data.bin holds " + describe(file));
    }
    return std::nullopt;
}

std::optional<Violation> Checks::chooserShowsARoomOffered(const Seen& seen) const {
    if (seen.page != Page::room) {
        return std::nullopt;
    }
    // The list offered is the one of the credentials the room step's SAVE writes.
    const Account* account = accountOf(seen.settings.clientID, seen.settings.secret);
    std::vector<std::string> names;
    for (const RoomResource& r : seen.rooms) {
        names.push_back(r.name);
    }
    std::vector<std::string> own;
    // Unknown credentials give an empty own list, so the portal's list must then be empty too.
    for (const RoomResource& r : account ? account->rooms : std::vector<RoomResource>()) {
        own.push_back(r.name);
    }
    // Three lists must agree: the items drawn, the portal's entries and the account's rooms, in
    // the same order.
    if (seen.offered != names || names != own) {
        return violation(
            "list-of-the-credentials-saved",
            "the room step offers another list than that of " + describe(seen.settings));
    }
    const bool nothing = seen.chooser == "Select a room" && seen.selected == -1;
    // A picked index must lie inside the portal's list and the chooser must read that entry's
    // name.
    const bool picked = seen.selected >= 0 && size_t(seen.selected) < seen.rooms.size() &&
                        seen.chooser == seen.rooms[size_t(seen.selected)].name;
    // The configured room step shows the room in force, with its own account's list.
    const SavedSettings file = seen.onFile ? recordIn(*seen.onFile) : SavedSettings();
    // With no pick, a configured wizard may show the room on file, provided it still holds the
    // file's credentials.
    const bool inForce = seen.configured && seen.selected == -1 && seen.chooser == file.roomName &&
                         seen.settings.clientID == file.clientID &&
                         seen.settings.secret == file.secret;
    if (!(nothing || picked || inForce)) {
        return violation("chooser-shows-a-room-offered",
                         "the chooser reads \"" + seen.chooser + "\" with room " +
                             std::to_string(seen.selected) + " picked");
    }
    return std::nullopt;
}

std::optional<Violation> Checks::drawnButtonsAnswer(const Seen& seen) const {
    // The credentials page's NEXT takes no clicks until the inputs hold 40 and 128 bytes.
    const bool shortInputs = seen.idText.size() < 40 || seen.secretText.size() < 128;
    if (!seen.nextLabel.empty() && !seen.nextEnabled &&
        !(seen.page == Page::credentials && shortInputs)) {
        return violation(
            "drawn-button-answers",
            std::string(seen.nextLabel) + " drawn disabled on the " + pageName(seen.page));
    }
    if (!seen.backLabel.empty() && !seen.backEnabled) {
        return violation("drawn-button-answers",
                         seen.backLabel + " drawn disabled on the " + pageName(seen.page));
    }
    // A configured wizard labels the back button CANCEL and a first run BACK; a hidden button is
    // not judged.
    const std::string back = seen.configured ? "CANCEL" : "BACK";
    if (!seen.backLabel.empty() && seen.backLabel != back) {
        return violation("back-button-says-what-it-does",
                         seen.backLabel + " drawn on the " + pageName(seen.page));
    }
    return std::nullopt;
}

std::optional<Violation> Checks::failureIsShown(const Seen& seen) const {
    const char* want = expected == Failure::notSaved       ? kNotSaved
                       : expected == Failure::notRestarted ? kNotRestarted
                                                           : nullptr;
    std::string shown;
    // Each failure text found must sit at the one fixed place and colour; if both are drawn, the
    // later one is compared below.
    for (const DrawnText& t : seen.texts) {
        if (t.text == kNotSaved || t.text == kNotRestarted) {
            if (t.x != 256 || t.y != 510 || t.color != kAlertRed) {
                return violation("failure-is-shown",
                                 "\"" + t.text + "\" not where the failures are");
            }
            shown = t.text;
        }
    }
    // Equality both ways: a message with none due fails, and so does a due message not drawn.
    if (shown != (want ? want : "")) {
        return violation("failure-is-shown", std::string("the ") + pageName(seen.page) +
                                                 " shows \"" + shown + "\" where \"" +
                                                 (want ? want : "") + "\" is due");
    }
    return std::nullopt;
}

std::optional<Violation> Checks::escapeLeadsBack(const Seen& before, const Seen& after) const {
    // Escape on a first run goes back one step.
    const WizardScreen expectedScreen =
        before.configured ? DONE : std::max<WizardScreen>(GETTING_STARTED, before.screen - 1);
    if (after.screen != expectedScreen) {
        return violation("escape-leads-back", std::string("Escape on the ") +
                                                  pageName(before.page) + " led to the " +
                                                  pageName(after.page));
    }
    return std::nullopt;
}

std::optional<Violation> Checks::finished(const Seen& seen) const {
    // The wizard must end configured and on DONE; any other page is reported by name.
    if (!(seen.configured && seen.screen == DONE)) {
        return violation("setup-can-be-finished",
                         std::string("ended on the ") + pageName(seen.page));
    }
    return std::nullopt;
}

}  // namespace explore
