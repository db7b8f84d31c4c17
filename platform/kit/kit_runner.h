#pragma once
// What the loop shares with the event functions.

namespace kitrunner {

bool escapeQuitsApp();

}  // namespace kitrunner
