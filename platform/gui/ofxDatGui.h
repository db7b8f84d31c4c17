#pragma once
// The widget toolkit: buttons, text inputs, sliders, labels and scroll views with their theme.

#include "ofxDatGuiButton.h"
#include "ofxDatGuiComponent.h"
#include "ofxDatGuiEvents.h"
#include "ofxDatGuiLabel.h"
#include "ofxDatGuiScrollView.h"
#include "ofxDatGuiSlider.h"
#include "ofxDatGuiTextInput.h"
#include "ofxDatGuiTheme.h"
