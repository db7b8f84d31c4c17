/*
 * A scroll view that owns its item buttons and places them in rows. Scrolling changes
 * scrollOffset, and placeItems() then moves every item and shows only the visible rows. When an
 * item is clicked, dispatchClick calls the parent, which sends the view's event with the item's
 * index.
 */
#include "ofxDatGuiScrollView.h"

#include <algorithm>

#include "ofGraphics.h"

ofxDatGuiScrollViewItem::ofxDatGuiScrollViewItem(const std::string& text,
                                                 ofxDatGuiScrollView* owner)
    : ofxDatGuiButton(text), parent(owner) {}

void ofxDatGuiScrollViewItem::dispatchClick() {
    parent->onItemClicked(this);
}

ofxDatGuiScrollView::ofxDatGuiScrollView(const std::string& name, int nVisible)
    : ofxDatGuiComponent(name), numVisible(std::max(1, nVisible)) {
    setTheme(nullptr);
    // The wheel listener stays registered for the view's whole lifetime and is removed in the
    // destructor.
    ofAddListener(ofEvents().mouseScrolled, this, &ofxDatGuiScrollView::onMouseScrolled);
}

ofxDatGuiScrollView::~ofxDatGuiScrollView() {
    ofEvents().mouseScrolled.removeOwner(this);
}

void ofxDatGuiScrollView::setTheme(const ofxDatGuiTheme* t) {
    ofxDatGuiComponent::setTheme(t);
    if (t != nullptr) {
        vMargin = t->layout.vMargin;
    }
    for (auto& item : items) {
        item->setTheme(t);
    }
    // Row height and vMargin may have changed, so the rows are placed again.
    placeItems();
}

void ofxDatGuiScrollView::clear() {
    items.clear();
    // The offset is reset so an empty list is not left scrolled.
    scrollOffset = 0;
}

void ofxDatGuiScrollView::add(const std::string& text) {
    auto item = std::make_unique<ofxDatGuiScrollViewItem>(text, this);
    item->setTheme(theme);
    // The index is the insertion position. clear() restarts the count at 0.
    item->setIndex(int(items.size()));
    items.push_back(std::move(item));
    placeItems();
}

ofxDatGuiScrollViewItem* ofxDatGuiScrollView::get(int i) {
    return i >= 0 && i < int(items.size()) ? items[size_t(i)].get() : nullptr;
}

ofxDatGuiScrollViewItem* ofxDatGuiScrollView::getItemByName(const std::string& text) {
    for (auto& item : items) {
        if (item->getLabel() == text) {
            // When several items share a label, the first one in list order is returned.
            return item.get();
        }
    }
    return nullptr;
}

int ofxDatGuiScrollView::rowStep() const {
    return height + vMargin;
}

int ofxDatGuiScrollView::getViewHeight() const {
    return numVisible * rowStep();
}

void ofxDatGuiScrollView::onLayout() {
    placeItems();
}

void ofxDatGuiScrollView::placeItems() {
    for (size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        item->setWidth(width, 1.0f);
        // Items outside the window still get a position. For example, with height 26 and vMargin
        // 1, rowStep is 27, so at offset 2 item 3 sits at y+27 and item 0 sits at y-54.
        item->setPosition(x, y + (int(i) - scrollOffset) * rowStep());
        item->setVisible(int(i) >= scrollOffset && int(i) < scrollOffset + numVisible);
    }
}

bool ofxDatGuiScrollView::hitTest(float px, float py) const {
    // The view's height covers all visible rows, not the single-row height.
    return px >= x && px < x + width && py >= y && py < y + getViewHeight();
}

void ofxDatGuiScrollView::onMouseScrolled(ofMouseEventArgs& e) {
    if (!enabled || !visible || !hitTest(e.x, e.y)) {
        return;
    }
    int most = std::max(0, int(items.size()) - numVisible);
    // A positive scrollY moves toward the top. For example, with 10 items, 6 visible and offset 3,
    // scrollY -2 gives 5, which is clamped to 4.
    int next = std::clamp(scrollOffset - int(e.scrollY), 0, most);
    if (next != scrollOffset) {
        scrollOffset = next;
        placeItems();
    }
}

void ofxDatGuiScrollView::onItemClicked(ofxDatGuiScrollViewItem* item) {
    if (scrollViewEventCallback) {
        scrollViewEventCallback(ofxDatGuiScrollViewEvent(this, item, item->getIndex()));
    } else {
        ofxDatGuiLog::write("no listener for scroll view " + label);
    }
}

void ofxDatGuiScrollView::update(bool acceptEvents) {
    bool accept = acceptEvents && enabled && visible;
    // A handler may clear the list, so the bound is read on every step.
    for (size_t i = 0; i < items.size(); ++i) {
        ofxDatGuiScrollViewItem* item = items[i].get();
        // Hidden rows are passed false so their mouse state resets.
        item->update(accept && item->getVisible());
    }
}

void ofxDatGuiScrollView::draw() {
    if (!visible) {
        return;
    }
    ofPushStyle();
    ofFill();
    ofSetColor(backgroundColor);
    ofDrawRectangle(float(x), float(y), float(width), float(getViewHeight()));
    ofPopStyle();
    for (auto& item : items) {
        if (item->getVisible()) {
            item->draw();
        }
    }
}
