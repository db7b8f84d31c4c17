#pragma once
// Scenes of the simulated camera that several tests and benches count.

namespace simtest {

// Three people: one moving in the left image, one sitting in the seam between the left and the
// middle image (seen by both), one sitting perfectly still in the right image.
inline const char* kThreePeople = R"(
person walker size 150 170 sway 40
person seam size 150 170 sway 40
person still size 150 170
0 walker enter 600 450
0 seam enter 1390 450
0 still enter 3100 450
)";

}  // namespace simtest
