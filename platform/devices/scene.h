#pragma once
// A scene: people who enter the room, move, sit still and leave, as face boxes in the camera's
// panorama (3958 x 1200: three 1600 x 1200 images that overlap by 421 pixels at each seam).
// The text format is described in README.md.

#include <cstdint>
#include <string>
#include <vector>

namespace devices {

inline constexpr int kIspWidth = 1600;
inline constexpr int kIspHeight = 1200;
inline constexpr int kIspOverlap = 421;
inline constexpr int kPanoramaWidth = 3 * kIspWidth - 2 * kIspOverlap;  // 3958

struct PanoramaBox {
    std::string person;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // inclusive panorama pixels
};

struct IspBox {
    std::string person;
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // pixels of the ISP's own image
};

struct ScenePerson {
    enum class Step { enter, move, leave };
    struct Key {
        double seconds = 0;
        Step step = Step::enter;
        double x = 0, y = 0;  // face centre
    };
    std::string name;
    int width = 140;
    int height = 160;
    double sway = 0;        // pixels the face sways sideways while the person is there
    std::vector<Key> keys;  // in time order
};

class Scene {
public:
    // False with a message naming the line for text that is not a scene.
    static bool parse(const std::string& text, Scene* scene, std::string* error);
    static bool load(const std::string& path, Scene* scene, std::string* error);

    std::vector<PanoramaBox> facesAt(double seconds) const;
    bool streamBusyAt(double seconds) const;
    bool empty() const { return people_.empty() && stream_.empty(); }

    std::vector<ScenePerson> people_;
    std::vector<std::pair<double, bool>> stream_;  // (seconds, busy) in time order
};

// Panorama x offset of each ISP's image. Other cameras put ISP 2 on the left and ISP 0 on the
// right; cameras of the third generation (p3) the other way round.
int ispOffset(int isp, bool p3);
// The boxes each of the three ISPs sees: a face whose centre lies in an image is seen by it,
// clipped to its edges; at a seam both neighbours see it.
std::vector<IspBox> facesOfIsp(const std::vector<PanoramaBox>& faces, int isp, bool p3);

}  // namespace devices
