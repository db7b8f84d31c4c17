/*
 * Checks the scene and fault-script parsers, and facesOfIsp, by their results. For scenes it
 * covers face boxes over time in seconds, stream state, how panorama boxes map into each ISP
 * image, and the exact message for each refused input. Scenes place people in a 3958 x 1200
 * panorama with timed enter, move and leave lines. Fault scripts parse one Fault per line, in
 * order. The last test loads the example files from the DEVICE_SCENES directory.
 */
#include <gtest/gtest.h>

#include "faults.h"
#include "scene.h"

namespace devices {
namespace {

TEST(SceneTest, PeopleEnterMoveAndLeave) {
    Scene scene;
    std::string error;
    ASSERT_TRUE(
        Scene::parse("person ann size 100 120\n"
                     "10 ann enter 500 400\n"
                     "20 ann move 1500 600   # walks\n"
                     "30 ann leave\n",
                     &scene, &error))
        << error;
    // Nothing is visible before the enter at 10.
    EXPECT_TRUE(scene.facesAt(9.9).empty());
    auto at = [&](double t) {
        auto faces = scene.facesAt(t);
        EXPECT_EQ(faces.size(), 1u) << t;
        return faces.empty() ? PanoramaBox() : faces[0];
    };
    // A 100 x 120 box centred on 500,400 gives x1 = 500 - 50 = 450, x2 = 450 + 100 - 1 = 549 and
    // y1 = 400 - 60 = 340.
    EXPECT_EQ(at(10).x1, 450);
    EXPECT_EQ(at(10).x2, 549);
    EXPECT_EQ(at(10).y1, 340);
    // At 15 the move from 10 to 20 is half done, so the centre is at 1000,500, giving x1 = 950 and
    // y1 = 440.
    EXPECT_EQ(at(15).x1, 950);  // half way
    EXPECT_EQ(at(15).y1, 440);
    // The move ended at 20 with the centre at 1500, so x1 stays 1450 until the leave.
    EXPECT_EQ(at(25).x1, 1450);  // stays where the move ended
    // The leave at 30 takes effect at 30 itself.
    EXPECT_TRUE(scene.facesAt(30).empty());
}

TEST(SceneTest, SwayMovesASeatedFace) {
    Scene scene;
    std::string error;
    // x1 is sampled every 0.1 s for 3 s; with sway 5 the test accepts a spread of 9 or 10 pixels,
    // which allows for rounding.
    ASSERT_TRUE(Scene::parse("person p sway 5\n0 p enter 800 600\n", &scene, &error));
    int least = 10000, most = -1;
    for (double t = 0; t < 3; t += 0.1) {
        least = std::min(least, scene.facesAt(t)[0].x1);
        most = std::max(most, scene.facesAt(t)[0].x1);
    }
    EXPECT_GE(most - least, 9);
    EXPECT_LE(most - least, 10);
}

TEST(SceneTest, StreamStateFollowsTheScene) {
    Scene scene;
    std::string error;
    // Each stream line holds from its own time on, so 4 is idle, 5 is busy and 8 is idle again.
    ASSERT_TRUE(Scene::parse("5 stream busy\n8 stream idle\n", &scene, &error));
    EXPECT_FALSE(scene.streamBusyAt(4));
    EXPECT_TRUE(scene.streamBusyAt(5));
    EXPECT_FALSE(scene.streamBusyAt(8));
}

TEST(SceneTest, RefusesBadScenesNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Lines are counted from 1. An x of 3958 and a nan get the same message, and a size of 0 is
    // reported as an unknown option.
    const Case cases[] = {
        {"0 ann enter 1 1\n", "line 1: unknown person ann"},
        {"person ann\nperson ann\n", "line 2: person ann twice"},
        {"person ann\n0 ann move 1 1\n", "line 2: ann has not entered"},
        {"person ann\n0 ann enter 1 1\n1 ann enter 2 2\n", "line 3: ann is already there"},
        {"person ann\n5 ann enter 1 1\n4 ann leave\n", "line 3: times must not go back"},
        {"person ann\n0 ann enter 3958 1\n",
         "line 2: expected enter x y inside the 3958 x 1200 panorama"},
        {"person ann\n0 ann enter nan 1\n",
         "line 2: expected enter x y inside the 3958 x 1200 panorama"},
        {"person ann size 0 10\n", "line 1: unknown person option size"},
        {"soon ann leave\n", "line 1: expected 'person' or a time"},
        {"1 stream maybe\n", "line 1: expected stream busy or stream idle"},
    };
    for (const Case& c : cases) {
        Scene scene;
        std::string error;
        EXPECT_FALSE(Scene::parse(c.text, &scene, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
    Scene scene;
    std::string error;
    // 2 << 20 characters, two MiB, is refused with a message that names no line.
    EXPECT_FALSE(Scene::parse(std::string(2 << 20, 'x'), &scene, &error));
    EXPECT_EQ(error, "file too large");
}

TEST(SceneTest, SeamFacesAreSeenByBothNeighbours) {
    // Panorama x 1179..1599 is in ISP 2 (left) and ISP 1 (middle) of other cameras.
    std::vector<PanoramaBox> faces = {{"seam", 1300, 100, 1499, 299},
                                      {"right", 3000, 100, 3099, 199}};
    // With false, ISP 2 is the left image, 1 the middle and 0 the right. The middle starts at
    // panorama x 1179, so the seam face becomes 1300 - 1179 = 121 to 1499 - 1179 = 320.
    auto left = facesOfIsp(faces, 2, false);
    auto middle = facesOfIsp(faces, 1, false);
    auto right = facesOfIsp(faces, 0, false);
    ASSERT_EQ(left.size(), 1u);
    // The left image keeps panorama coordinates.
    EXPECT_EQ(left[0].x1, 1300);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].x1, 121);
    EXPECT_EQ(middle[0].x2, 320);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].person, "right");
    // The right image starts at 2358, so 3000 - 2358 = 642.
    EXPECT_EQ(right[0].x1, 642);
    // Third-generation cameras have ISP 0 on the left.
    EXPECT_EQ(facesOfIsp(faces, 0, true).size(), 1u);
    EXPECT_EQ(facesOfIsp(faces, 0, true)[0].person, "seam");
    EXPECT_EQ(facesOfIsp(faces, 2, true)[0].person, "right");
}

TEST(SceneTest, FaceAtTheImageEdgeIsClipped) {
    // x2 is cut at 1599, the left image's last column, while x1 stays 1550.
    std::vector<PanoramaBox> faces = {{"edge", 1550, 0, 1649, 99}};  // centre 1599: left image
    auto left = facesOfIsp(faces, 2, false);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].x2, 1599);
}

TEST(FaultScriptTest, ParsesEveryKind) {
    FaultScript script;
    std::string error;
    // One Fault per line in order, so f[k] below comes from line k + 1.
    ASSERT_TRUE(
        FaultScript::parse("fail control:9 times 2\n"
                           "short poll 255 from 30\n"
                           "answer setup-isp 00 ff until 5\n"
                           "hang read for 7.5\n"
                           "hang version\n"
                           "loading until 20\n"
                           "never-ready 1\n"
                           "unplug at 12\n"
                           "unplug on poll from 60\n"
                           "unplug after read isp 2 from 5\n",
                           &script, &error))
        << error;
    ASSERT_EQ(script.faults.size(), 10u);
    const auto& f = script.faults;
    EXPECT_EQ(f[0].target, Target::control);
    EXPECT_EQ(f[0].selector, 9);
    EXPECT_EQ(f[0].times, 2);
    EXPECT_EQ(f[1].kind, Fault::Kind::shortAnswer);
    EXPECT_EQ(f[1].shortBytes, 255);
    EXPECT_EQ(f[1].from, 30);
    EXPECT_EQ(f[2].answerBytes, (std::vector<uint8_t>{0x00, 0xff}));
    EXPECT_EQ(f[2].until, 5);
    // 7.5 s gives 7500 ms; a hang with no duration has a negative hangMs.
    EXPECT_EQ(f[3].hangMs, 7500);
    EXPECT_LT(f[4].hangMs, 0);
    EXPECT_EQ(f[5].kind, Fault::Kind::loading);
    EXPECT_EQ(f[6].isp, 1);
    EXPECT_EQ(f[7].kind, Fault::Kind::unplugAt);
    EXPECT_EQ(f[7].from, 12);
    EXPECT_EQ(f[8].kind, Fault::Kind::unplugOn);
    EXPECT_EQ(f[8].target, Target::poll);
    EXPECT_EQ(f[9].kind, Fault::Kind::unplugAfter);
    EXPECT_EQ(f[9].target, Target::read);
    EXPECT_EQ(f[9].isp, 2);
    EXPECT_EQ(f[9].from, 5);
    // unplug after without a times clause gets times 1.
    EXPECT_EQ(f[9].times, 1);
}

TEST(FaultScriptTest, RefusesBadScripts) {
    const char* bad[] = {
        "explode now\n",
        "fail\n",
        "fail everything\n",
        "short poll\n",
        "answer read\n",
        "answer read 1\n",
        "hang read for\n",
        "never-ready 3\n",
        "unplug at soon\n",
        "fail poll times 0\n",
        "fail poll from\n",
        "fail control:x\n",
        "unplug after\n",
        "unplug after read isp 3\n",
        "unplug after stream isp 0\n",
    };
    for (const char* text : bad) {
        FaultScript script;
        std::string error;
        EXPECT_FALSE(FaultScript::parse(text, &script, &error)) << text;
        // rfind with position 0 tests for the prefix: it returns 0 only when error starts with it.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << text << " -> " << error;
    }
}

}  // namespace
}  // namespace devices

namespace devices {
namespace {

TEST(ShippedScriptsTest, ExampleScenesAndFaultsParse) {
    Scene scene;
    FaultScript faults;
    std::string error;
    // The expected message below depends on DEVICE_SCENES being a string literal, pasted into the
    // path.
    ASSERT_TRUE(Scene::load(DEVICE_SCENES "/meeting.scene", &scene, &error)) << error;
    EXPECT_EQ(scene.facesAt(30).size(), 3u);
    EXPECT_EQ(facesOfIsp(scene.facesAt(30), 1, false).size(), 2u);  // ann at the seam, the statue
    ASSERT_TRUE(FaultScript::load(DEVICE_SCENES "/flaky.faults", &faults, &error)) << error;
    EXPECT_EQ(faults.faults.size(), 5u);
    // A missing file fails with "cannot open" followed by the path.
    EXPECT_FALSE(Scene::load(DEVICE_SCENES "/missing.scene", &scene, &error));
    EXPECT_EQ(error, "cannot open " DEVICE_SCENES "/missing.scene");
}

}  // namespace
}  // namespace devices
