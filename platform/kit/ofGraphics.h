#pragma once
// Drawing in window pixels, origin at the top left, through OpenGL's fixed pipeline.
// Shapes are convex: rectangles, circles and lines (drawn as thin quads).

#include "ofColor.h"
#include "ofRectangle.h"

// The window is cleared with this colour at the start of every frame.
void ofBackground(int r, int g, int b, int a = 255);
void ofBackground(int gray, int a = 255);
void ofBackground(const ofColor& c);
void ofBackgroundHex(int hexColor, int alpha = 255);
ofColor ofGetBackgroundColor();
void ofClear(const ofColor& c);

void ofSetColor(int r, int g, int b);
void ofSetColor(int r, int g, int b, int a);
void ofSetColor(int gray);
void ofSetColor(const ofColor& c);
void ofSetHexColor(int hexColor);
ofColor ofGetColor();

void ofFill();
void ofNoFill();
bool ofGetFill();
void ofSetLineWidth(float lineWidth);
float ofGetLineWidth();
void ofSetCircleResolution(int resolution);

void ofEnableAlphaBlending();
void ofDisableAlphaBlending();
void ofEnableSmoothing();
void ofDisableSmoothing();

// Saves and restores colour, fill, line width, circle resolution, blending and smoothing.
void ofPushStyle();
void ofPopStyle();

void ofDrawRectangle(float x, float y, float w, float h);
void ofDrawRectangle(const ofRectangle& r);
void ofDrawRectRounded(float x, float y, float w, float h, float radius);
void ofDrawCircle(float x, float y, float radius);
void ofDrawLine(float x1, float y1, float x2, float y2);

// Sets the projection so that one unit is one pixel of a width x height viewport, origin top left.
void ofSetupScreenOrtho(float width = -1, float height = -1, float nearDist = -1,
                        float farDist = 1);

// The identity of the current OpenGL context (0: none). Textures remember the context they
// were made in and are released only while it is still current.
unsigned ofGLContextId();
void ofSetGLContextId(unsigned id);
