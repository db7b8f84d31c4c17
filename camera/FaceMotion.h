#pragma once

// Motion statistics of one face slot, in single precision. meanX == -1 means no sample yet.
struct FaceMotion {
    float meanX = -1.0f;
    float energyX = 0.0f;
    float meanY = -1.0f;
    float energyY = 0.0f;
};
