#pragma once
// The wizard's light widget theme: the toolkit's defaults with the wizard's colours, row
// height and font, loaded at construction.

#include "ofxDatGuiTheme.h"

class WizardTheme : public ofxDatGuiTheme {
public:
    WizardTheme();
};
