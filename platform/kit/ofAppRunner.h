#pragma once
// The main loop: set up a window, run an application object until ofExit or the window closes.

#include <cstdint>
#include <memory>
#include <string>

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"

// Sets the window the next ofRunApp uses up with the given size. May be called on another
// thread than ofRunApp, before it.
void ofSetupOpenGL(std::shared_ptr<ofAppBaseWindow> window, int w, int h, ofWindowMode screenMode);
// A GLFW window (defined with the GLFW window).
void ofSetupOpenGL(int w, int h, ofWindowMode screenMode);

// Takes ownership of app: setup, then frames (poll events, update, draw) until ofExit or the
// window asks to close, then exit; deletes app, then closes the window. Returns the exit status.
int ofRunApp(ofBaseApp* app);
// Thread-safe: the loop ends after its current frame (before the first one when called earlier).
void ofExit(int status = 0);

// Frames per second the loop paces itself to (on the kit clock); 0 or less: unpaced.
void ofSetFrameRate(int targetRate);
float ofGetFrameRate();
float ofGetTargetFrameRate();
uint64_t ofGetFrameNum();
// When true (the default), the Escape key ends the loop.
void ofSetEscapeQuitsApp(bool quitOnEsc);

int ofGetWidth();
int ofGetHeight();
void ofSetWindowTitle(const std::string& title);
void ofSetVerticalSync(bool sync);
ofAppBaseWindow* ofGetWindowPtr();
ofBaseApp* ofGetAppPtr();
std::string ofGetClipboardString();
void ofSetClipboardString(const std::string& text);
