// The wizard's seven pages in a real window: colours, pictures and texts at their places.
#include <gtest/gtest.h>

#include <memory>

#include "ofKitTestControls.h"
#include "wizard_harness.h"

namespace {

// Colours are written as hex integers and compared through countColor and inkBox. The pages name
// them by role: kToCome is the grey of sidebar steps not reached yet, kHelp the small help and
// link texts, kLink the portal address and kAlert the alert icons.
const int kSidebar = 0x212121;
const int kWhite = 0xFFFFFF;
const int kBlack = 0x000000;
const int kNext = 0x0000FE;
const int kCheck = 0x1FB260;
const int kAlert = 0xFF0909;
const int kHelp = 0xBDBDBD;
const int kLink = 0x0022E0;
const int kToCome = 0x616161;

// The order must match the fonts array in ShowsItsColoursAndTexts: smallFont, bodyFont,
// smallBoldFont, headingFont, titleFont, then the test's own 10-point font for WIDGET labels.
enum FontId { SMALL, BODY, SMALL_BOLD, HEADING, TITLE, WIDGET };

// A text drawn at (x, y): the drawn pixels must cover the font's box of the text there. A
// widget's text is placed by the widget, so only its left and right edges are compared.
struct TextCheck {
    FontId font;
    std::string text;
    // A negative x centres the text across the window, as the welcome page's -1 entries do. For an
    // edgesOnly check, y only feeds the expected box, whose width alone is compared.
    float x;
    float y;
    // inkBox finds the pixels of this colour that stand out against the background colour.
    int color;
    int background;
    bool edgesOnly = false;
    // The expected box's bottom is stretched to at least y + 4, so the line lies inside the box
    // that is compared.
    bool underlined = false;  // a line 3 pixels below the baseline
};

// Between min and max pixels of box have the colour (within tolerance); max -1: no bound.
struct ColorCheck {
    std::string what;
    PixelBox box;
    int color;
    int tolerance;
    // These are pixel counts, not fractions: n must satisfy min <= n, and n <= max unless max is
    // -1.
    int min;
    int max;
};

// The box's bounds are inclusive on both ends. For example, {0, 240, 223, 539} gives 224 * 300 =
// 67200 pixels.
int area(PixelBox b) {
    return (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1);
}
// Every pixel must have exactly the colour, because min and max are both the full area and the
// tolerance is 0.
ColorCheck all(const std::string& what, PixelBox b, int color) {
    return {what, b, color, 0, area(b), area(b)};
}
// Passes once at least min pixels fall within the tolerance; there is no upper bound.
ColorCheck some(const std::string& what, PixelBox b, int color, int tolerance, int min) {
    return {what, b, color, tolerance, min, -1};
}
// Passes only if no pixel comes within the tolerance, so a wide tolerance also rules out faint
// traces of the colour.
ColorCheck none(const std::string& what, PixelBox b, int color, int tolerance) {
    return {what, b, color, tolerance, 0, 0};
}

struct Page {
    std::string name;
    // Runs inside the app before the capture, setting the screen and any state the page needs.
    std::function<void(ofApp&)> prepare;
    std::vector<TextCheck> texts;
    std::vector<ColorCheck> colors;
};

const std::string supportLead = "Unable to find the correct token? Reach out to us at ";
const std::string errorLead = "Is the issue not going away? Let us know at ";
// Built from portalHost so the link text follows whatever host the harness defines.
const std::string portalLink = std::string("https://") + portalHost + "/settings/integrations/";

// What every page with the unconfigured sidebar shows for the given current step.
std::vector<ColorCheck> sidebarSteps(int current) {
    // The area below the steps must be entirely sidebar colour, from y 240 to the window's bottom.
    std::vector<ColorCheck> checks = {all("sidebar below the steps", {0, 240, 223, 539}, kSidebar)};
    // The screen value is compared with step indices 0 to 4. Step i's label baseline is at y = 48
    // + 40 * i; for step 2 that is y = 128, giving the label box {56, 116, 200, 132} and the mark
    // box {26, 116, 48, 130}.
    for (int i = 0; i <= 4; ++i) {
        int y = 48 + 40 * i;
        PixelBox label = {56, y - 12, 200, y + 4};
        PixelBox mark = {26, y - 12, 48, y + 2};
        std::string step = "step " + std::to_string(i);
        // Finished steps show a white label and a green check, at least 5 pixels within tolerance
        // 2.
        if (i < current) {
            checks.push_back(some(step + " white", label, kWhite, 8, 15));
            checks.push_back(some(step + " check", mark, kCheck, 2, 5));
        } else if (i == current) {
            checks.push_back(some(step + " white bold", label, kWhite, 8, 15));
            checks.push_back(some(step + " dot", {39, y - 6, 41, y - 4}, kWhite, 0, 5));
        } else {
            checks.push_back(some(step + " grey", label, kToCome, 10, 10));
            checks.push_back(none(step + " not white", label, kWhite, 60));
            checks.push_back(none(step + " no check", mark, kCheck, 40));
        }
    }
    return checks;
}

// a is taken by value, so the caller's vector is left unchanged and the joined copy is returned.
std::vector<ColorCheck> both(std::vector<ColorCheck> a, const std::vector<ColorCheck>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// nextCorner and backInside sample the inside of the NEXT fill and the BACK fill. backArea and
// nextArea cover the whole buttons, which the checks use to prove a button is absent.
const PixelBox nextCorner = {660, 478, 690, 485};
const PixelBox backInside = {527, 479, 560, 486};
const PixelBox backArea = {524, 476, 633, 515};
const PixelBox nextArea = {658, 476, 767, 515};

// The table is built on its first call and then shared. Its 11 entries are the indices 0 to 10
// that the instantiation below runs.
const std::vector<Page>& pages() {
    static const std::vector<Page> table = {
        {"welcome",
         [](ofApp& app) { app.screen = GETTING_STARTED; },
         {{BODY,
           "Integrate your Rezod Zazuvive camera with Tavro and automate meeting room management.",
           -1, 334, kWhite, kSidebar},
          {BODY, "Before you begin, please make sure that you have a Tavro portal account", -1,
           390, kWhite, kSidebar},
          {BODY, "with a paired Tavro device and a Rezod Zazuvive camera.", -1, 414, kWhite,
           kSidebar},
          {WIDGET, "NEXT", 658, 0, kWhite, kNext, true}},
         {all("dark top", {0, 0, 799, 60}, kSidebar), all("dark left", {0, 440, 640, 539}, kSidebar),
          all("no BACK", backArea, kSidebar), all("NEXT blue", nextCorner, kNext),
          some("logo", {200, 102, 600, 222}, kWhite, 8, 2000)}},
        {"credentials",
         [](ofApp& app) { app.screen = CONNECT; },
         {{TITLE, "Connect Tavro", 256, 56, kBlack, kWhite},
          {BODY, "First, we need to connect your Tavro account with the Rezod\nZazuvive camera.", 256,
           120, kBlack, kWhite},
          {BODY,
           "In order to do so, please visit the integrations section of your\nTavro portal, copy "
           "the authentication token and paste it in the field\nbelow.",
           256, 174, kBlack, kWhite},
          {BODY, "You can visit your Tavro portal account here:", 256, 248, kBlack, kWhite},
          {BODY, portalLink, 256, 266, kLink, kWhite, false, true},
          {BODY, "Client ID:", 256, 300, kBlack, kWhite},
          {BODY, "Secret:", 256, 376, kBlack, kWhite},
          {SMALL, supportLead + supportAddress, 256, 442, kHelp, kWhite, false, true},
          {WIDGET, "NEXT", 658, 0, kWhite, kNext, true},
          {WIDGET, "BACK", 524, 0, kBlack, kWhite, true}},
         both(sidebarSteps(CONNECT),
              {all("NEXT blue", nextCorner, kNext), all("BACK white", backInside, kWhite),
               all("BACK border", {524, 480, 524, 510}, kBlack),
               all("secret field", {262, 390, 680, 416}, 0xE5E5E5),
               none("no alert", {0, 0, 799, 539}, kAlert, 40)})},
        {"credentials-refused-offline",
         [](ofApp& app) {
             // With noInternet set, the refused token also shows the connection hint. Both fields
             // carry an alert icon, checked by its stem and its ring.
             app.screen = CONNECT;
             app.wizardError = TOKEN_FAILED;
             app.portal.noInternet = true;
         },
         {{SMALL, "Please check your internet connection.", 256, 510, kAlert, kWhite}},
         {all("client ID alert stem", {667, 323, 667, 329}, kAlert),
          all("secret alert stem", {667, 399, 667, 405}, kAlert),
          some("client ID alert ring", {655, 316, 679, 340}, kAlert, 0, 40),
          some("secret alert ring", {655, 392, 679, 416}, kAlert, 0, 40)}},
        {"credentials-refused",
         [](ofApp& app) {
             // Without noInternet, only the ring is required, and the hint's area must hold no
             // alert colour.
             app.screen = CONNECT;
             app.wizardError = TOKEN_FAILED;
         },
         {},
         {some("client ID alert ring", {655, 316, 679, 340}, kAlert, 0, 40),
          none("no hint", {250, 496, 520, 514}, kAlert, 60)}},
        {"error-no-camera",
         [](ofApp& app) {
             // NO_CAMERA turns the account page into the error layout: a grey message box, an
             // alert icon and RETRY. No field colour appears where the inputs would be, checked
             // with tolerance 0.
             app.screen = CONNECT;
             app.wizardError = NO_CAMERA;
         },
         {{TITLE, "Getting started", 256, 56, kBlack, kWhite},
          {BODY, "Oh, no! It appears that something went wrong in this step.", 256, 120, kBlack,
           kWhite},
          {BODY,
           "Please review the following error, make sure you have all of the\nnecessary "
           "elements and try again.",
           256, 164, kBlack, kWhite},
          {BODY, "Unable to detect an active Rezod ZazuVive camera on\nthis computer", 312, 252,
           kBlack, 0xEEEEEE},
          {SMALL, errorLead + supportAddress, 256, 382, kHelp, kWhite, false, true},
          {WIDGET, "RETRY", 658, 0, kWhite, kNext, true}},
         both(sidebarSteps(CONNECT),
              {all("box", {300, 280, 707, 363}, 0xEEEEEE),
               all("alert stem", {287, 242, 287, 248}, kAlert),
               some("alert ring", {275, 235, 299, 259}, kAlert, 0, 40),
               none("no inputs", {256, 300, 700, 360}, 0xE5E5E5, 0)})},
        {"error-no-rooms",
         [](ofApp& app) {
             // ROOMS_FAILED keeps the "Connect Tavro" title and puts its message in the same grey
             // box.
             app.screen = CONNECT;
             app.wizardError = ROOMS_FAILED;
         },
         {{TITLE, "Connect Tavro", 256, 56, kBlack, kWhite},
          {BODY, "This Tavro Portal account does not have any rooms\nconnected to it", 312, 252,
           kBlack, 0xEEEEEE}},
         {all("box", {300, 280, 707, 363}, 0xEEEEEE)}},
        {"room",
         [](ofApp& app) { app.screen = SELECT_ROOM; },
         {{TITLE, "Select a room", 256, 56, kBlack, kWhite},
          {BODY, "Please select the room you want to manage automatically. ", 256, 120, kBlack,
           kWhite},
          {BODY, "Make sure you chose a room that has both - Tavro and Rezod\nzazuvive camera.",
           256, 184, kBlack, kWhite},
          {WIDGET, "SELECT A ROOM", 256, 0, kBlack, 0xEEEEEE, true}},
         both(sidebarSteps(SELECT_ROOM),
              {some("chevron right", {664, 242, 676, 258}, kBlack, 0, 20),
               all("chooser", {258, 232, 264, 268}, 0xEEEEEE),
               all("no list", {256, 272, 687, 460}, kWhite)})},
        {"room-open",
         [](ofApp& app) {
             // The open list holds two added items, which the WIDGET checks expect in capitals.
             // The chevron box moves down and changes shape for the open state.
             app.screen = SELECT_ROOM;
             app.dropdownOpen = true;
             app.roomList->add("Alpha");
             app.roomList->add("Beta room");
         },
         {{WIDGET, "ALPHA", 256, 0, kBlack, 0xEEEEEE, true},
          {WIDGET, "BETA ROOM", 256, 0, kBlack, 0xEEEEEE, true}},
         {some("chevron down", {662, 245, 678, 256}, kBlack, 0, 20),
          all("first item", {258, 272, 264, 308}, 0xEEEEEE),
          all("list background", {256, 354, 687, 460}, kWhite)}},
        {"thresholds",
         [](ofApp& app) {
             app.screen = CONFIGURE;
             // At value 8, the whole sampled stretch of the book track must be filled, while the
             // same stretch of the release track keeps the track colour.
             app.bookSlider->setValue(8);
         },
         {{TITLE, "Configure", 256, 56, kBlack, kWhite},
          {BODY,
           "In order to maximize the efficiency of this room, adjust certain\nthresholds on how "
           "soon should the meetings begin and end\ndepending on Rezod Zazuvive's presence "
           "detection. ",
           256, 120, kBlack, kWhite},
          {BODY, "How long does somebody need to be in a room to book it?", 288, 208, kBlack,
           kWhite},
          {BODY, "How long does a room need to be empty before releasing it?", 288, 334, kBlack,
           kWhite},
          {SMALL, "1 minute", 270, 290, kBlack, kWhite},
          {SMALL, "15 minutes", 634, 290, kBlack, kWhite},
          {SMALL, "1 minute", 270, 418, kBlack, kWhite},
          {SMALL, "15 minutes", 634, 418, kBlack, kWhite}},
         both(sidebarSteps(CONFIGURE),
              {all("bullet 1", {269, 203, 271, 205}, 0xE0E0E0),
               all("bullet 2", {269, 319, 271, 321}, 0xE0E0E0),
               all("book fill", {292, 240, 420, 272}, 0x212121),
               all("release track", {292, 366, 420, 398}, 0xE5E5E5)})},
        {"closing",
         [](ofApp& app) {
             app.screen = DONE;
             // The line break in the room name reaches the closing text as it stands, splitting
             // "Room\nTwo" across lines.
             app.settings.roomName = "Room\nTwo";
         },
         {{TITLE, "That's it!", 256, 56, kBlack, kWhite},
          {BODY, "Success! Your Rezod Zazuvive camera is connected to your Tavro\naccount.", 256,
           120, kBlack, kWhite},
          {BODY,
           "Any ad hoc meetings in Room\nTwo\nwill be automatically taken care of by Tavro and "
           "Rezod Zazuvive.",
           256, 184, kBlack, kWhite},
          {BODY,
           "Should you need any assistance, please do not hesitate to contact\nus at " +
               supportAddress,
           256, 252, kBlack, kWhite},
          {BODY, "Good luck and happy meetings!", 256, 364, kBlack, kWhite},
          {WIDGET, "FINISH", 658, 0, kWhite, kNext, true}},
         both(sidebarSteps(DONE),
              {all("NEXT blue", nextCorner, kNext), all("no BACK", backArea, kWhite)})},
        {"status",
         [](ofApp& app) {
             // A configured record shows the status screen. With cameraOk false, the camera line
             // carries an alert stem and no check, while the portal line keeps its check. The
             // accented room name is expected in capitals as "SALLE ÉTÉ", and the minute counts
             // appear with tabs, as in "1 minutes".
             app.screen = DONE;
             app.settings.configured = true;
             app.cameraOk = false;
             app.settings.roomName = "Salle Été";
             app.settings.autoBookMinutes = 1;
             app.settings.autoReleaseMinutes = 12;
         },
         {{TITLE, "Home", 256, 56, kBlack, kWhite},
          {HEADING, "Status:", 256, 110, kBlack, kWhite},
          {BODY, "Rezod Zazuvive camera.", 296, 140, kBlack, kWhite},
          {BODY, "Tavro portal account", 296, 170, kBlack, kWhite},
          {HEADING, "Room:", 256, 210, kBlack, kWhite},
          {WIDGET, "SALLE ÉTÉ", 256, 0, kBlack, 0xEEEEEE, true},
          {SMALL, "Connect a different room", 256, 290, kHelp, kWhite, false, true},
          {HEADING, "Presence detection:", 256, 340, kBlack, kWhite},
          {BODY, "Auto-book the room after:\t\t\t1 minutes", 256, 370, kBlack, kWhite},
          {BODY, "Auto-release the room after:\t\t12 minutes", 256, 400, kBlack, kWhite},
          {SMALL, "Adjust thresholds", 256, 430, kHelp, kWhite, false, true}},
         {all("sidebar", {0, 300, 223, 539}, kSidebar),
          some("small logo", {60, 30, 164, 70}, kWhite, 8, 200),
          some("menu Home", {61, 98, 200, 114}, kWhite, 8, 15),
          some("menu Room", {61, 218, 200, 234}, kWhite, 8, 15),
          some("menu icon 0", {30, 92, 50, 114}, kWhite, 60, 10),
          some("menu icon 3", {30, 212, 50, 234}, kWhite, 60, 10),
          all("camera alert stem", {276, 130, 276, 136}, kAlert),
          some("portal check", {264, 158, 283, 172}, kCheck, 2, 5),
          none("no camera check", {264, 128, 283, 142}, kCheck, 40),
          all("no NEXT", nextArea, kWhite), all("no BACK", backArea, kWhite)}},
    };
    return table;
}

class WizardPage : public ::testing::TestWithParam<size_t> {};

TEST_P(WizardPage, ShowsItsColoursAndTexts) {
    // The parameter is the page's index into pages().
    const Page& page = pages()[GetParam()];
    WizardRun run;
    // The widget font is loaded inside the run alongside the app's own fonts. Its expected boxes
    // are measured there too.
    auto widgetFont = std::make_shared<ofTrueTypeFont>();
    std::vector<ofRectangle> expected;
    run.parkPointer();
    // The order matters: prepare sets the state, capture stores the next drawn frame under the
    // page's name, and the boxes are measured after.
    run.once(page.prepare);
    run.capture(page.name);
    run.once([&](ofApp& app) {
        // The last argument asks openFrameworks for the full character set, so characters such as
        // É in "SALLE ÉTÉ" can be measured.
        widgetFont->load("g/NotoSans-Regular.ttf", 10, true, true);
        const ofTrueTypeFont* fonts[] = {&app.smallFont,   &app.bodyFont,  &app.smallBoldFont,
                                         &app.headingFont, &app.titleFont, widgetFont.get()};
        for (const TextCheck& t : page.texts) {
            const ofTrueTypeFont& font = *fonts[t.font];
            // For example, with the window 800 wide and a text 500 wide, the text starts at x =
            // 150.
            float x = t.x >= 0 ? t.x : (ofGetWidth() - font.stringWidth(t.text)) * 0.5f;
            // y is the baseline, so the box reaches above it by the text's height.
            expected.push_back(font.getStringBoundingBox(t.text, x, t.y));
        }
    });
    ASSERT_TRUE(run.run());
    const ofPixels& shot = run.shots[page.name];
    // Every page is checked on an 800 x 540 shot; the boxes above are only valid at that size.
    ASSERT_EQ(shot.getWidth(), 800u);
    ASSERT_EQ(shot.getHeight(), 540u);

    for (const ColorCheck& c : page.colors) {
        int n = countColor(shot, c.box, c.color, c.tolerance);
        EXPECT_GE(n, c.min) << c.what << " " << hexText(c.color);
        if (c.max >= 0) {
            EXPECT_LE(n, c.max) << c.what << " " << hexText(c.color);
        }
    }
    // expected[i] lines up with page.texts[i] because the boxes were pushed in the same order.
    for (size_t i = 0; i < page.texts.size(); ++i) {
        const TextCheck& t = page.texts[i];
        ofRectangle want = expected[i];
        if (t.underlined) {
            want.height = std::max(want.getBottom(), t.y + 4) - want.y;
        }
        if (t.edgesOnly) {
            // Inside the widget's row: its x and the drawn label's width.
            PixelBox row = {int(t.x) + 1, 0, 0, 0};
            ofRectangle found;
            bool seen = false;
            for (int top : {232, 272, 313, 478}) {
                row = {int(t.x) + 1, top, int(t.x) + 400, top + 34};
                // Texts at x of 524 or more are the BACK and NEXT buttons. Their row is cut to 108
                // pixels so the neighbouring button's ink stays out; for NEXT at 658, the row is
                // {659, 478, 766, 512}.
                if (t.x >= 524) {
                    row.x1 = int(t.x) + 108;
                }
                found = inkBox(shot, row, t.color, t.background);
                if (found.width > 0 && std::abs(found.width - want.width) <= 2) {
                    seen = true;
                    break;
                }
            }
            EXPECT_TRUE(seen) << "\"" << t.text << "\" " << want.width << " wide";
            continue;
        }
        // The search box pads the expected box by 4 pixels sideways and 2 up and down. Each of the
        // four found edges must then lie within 2 pixels of the expected one.
        PixelBox search = {int(want.x) - 4, int(want.y) - 2, int(want.getRight()) + 4,
                           int(want.getBottom()) + 2};
        ofRectangle found = inkBox(shot, search, t.color, t.background);
        EXPECT_NEAR(found.x, want.x, 2) << "\"" << t.text << "\" left";
        EXPECT_NEAR(found.getRight(), want.getRight(), 2) << "\"" << t.text << "\" right";
        EXPECT_NEAR(found.y, want.y, 2) << "\"" << t.text << "\" top";
        EXPECT_NEAR(found.getBottom(), want.getBottom(), 2) << "\"" << t.text << "\" bottom";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, WizardPage, ::testing::Range<size_t>(0, 11),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = pages()[info.param].name;
                             // gtest accepts only letters, digits and underscores in a test name,
                             // so "credentials-refused" becomes "credentials_refused".
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

}  // namespace
