#pragma once
// What the loop shares with the event functions.

namespace kitrunner {

bool escapeQuitsApp();
// ofExit was called and the loop has not ended yet.
bool exitRequested();

}  // namespace kitrunner
