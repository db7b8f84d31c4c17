#pragma once
// Puts the toolkit's widgets where the wizard's layout says.

#include "ofxDatGuiComponent.h"
#include "wizard_values.h"

// `labelShare`: the part of the widget's width its label takes.
inline void placeWidget(ofxDatGuiComponent& widget, const WidgetPlace& place, float labelShare) {
    widget.setPosition(place.x, place.y);
    widget.setWidth(place.width, labelShare);
}
