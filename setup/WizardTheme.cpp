/*
 * Builds the wizard's light theme by overriding the toolkit's default colours, hiding the stripe,
 * and setting the row height, font and image files, then calls init once every field is set.
 */
#include "WizardTheme.h"

#include "wizard_values.h"

WizardTheme::WizardTheme() : ofxDatGuiTheme(false) {
    color.guiBackground = ofColor::fromHex(0xE5E5E5);
    color.label = ofColor::fromHex(0x000000);
    color.icons = ofColor::fromHex(0x000000);
    color.background = ofColor::fromHex(0xEEEEEE);
    color.inputAreaBackground = ofColor::fromHex(0xE5E5E5);
    color.colorPicker.border = ofColor::fromHex(0xE0E0E0);
    color.slider.fill = ofColor::fromHex(0x212121);
    color.slider.text = ofColor::fromHex(0x000000);
    color.textInput.text = ofColor::fromHex(0x000000);
    color.textInput.highlight = ofColor::fromHex(0xE5E5E5);
    color.textInput.backgroundOnActive = ofColor::fromHex(0xEEEEEE);
    stripe.visible = false;
    // The row height is the shared kWidgetRowHeight, so widget rows match the wizard's layout
    // values.
    layout.height = kWidgetRowHeight;
    font.size = 10;
    font.file = "g/NotoSans-Regular.ttf";
    image.rainbowFile = "g/picker-rainbow.png";
    image.radioOnFile = "g/icon-radio-on.png";
    image.radioOffFile = "g/icon-radio-off.png";
    image.groupOpenFile = "g/icon-group-open.png";
    image.groupClosedFile = "g/icon-group-closed.png";
    init();
}
