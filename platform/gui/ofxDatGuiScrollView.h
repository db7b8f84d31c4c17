#pragma once
// A list of item buttons showing a number of rows at a time; the mouse wheel scrolls it while
// the pointer is over it. A click on an item sends the view's event with the item's index.

#include <functional>
#include <memory>
#include <vector>

#include "ofxDatGuiButton.h"

class ofxDatGuiScrollView;

class ofxDatGuiScrollViewItem : public ofxDatGuiButton {
public:
    ofxDatGuiScrollViewItem(const std::string& label, ofxDatGuiScrollView* parent);

protected:
    void dispatchClick() override;

private:
    ofxDatGuiScrollView* parent;
};

class ofxDatGuiScrollView : public ofxDatGuiComponent {
public:
    ofxDatGuiScrollView(const std::string& name, int nVisible = 6);
    ~ofxDatGuiScrollView() override;

    void setTheme(const ofxDatGuiTheme* theme) override;
    // Items are destroyed.
    void clear();
    // The new item takes the view's theme and width; its index is its position.
    void add(const std::string& label);
    ofxDatGuiScrollViewItem* get(int index);
    ofxDatGuiScrollViewItem* getItemByName(const std::string& label);
    int getNumItems() const { return int(items.size()); }
    int getNumVisible() const { return numVisible; }
    // Index of the first row shown.
    int getScrollOffset() const { return scrollOffset; }

    template <typename T, typename args, class ListenerClass>
    void onScrollViewEvent(T* owner, void (ListenerClass::*listenerMethod)(args)) {
        scrollViewEventCallback = [owner, listenerMethod](ofxDatGuiScrollViewEvent e) {
            (owner->*listenerMethod)(e);
        };
    }
    void onScrollViewEvent(std::function<void(ofxDatGuiScrollViewEvent)> callback) {
        scrollViewEventCallback = std::move(callback);
    }

    // Updates the items shown, in list order.
    void update(bool acceptEvents = true) override;
    void draw() override;
    bool hitTest(float px, float py) const override;
    int getViewHeight() const;

    void onMouseScrolled(ofMouseEventArgs& e);
    void onItemClicked(ofxDatGuiScrollViewItem* item);

protected:
    void onLayout() override;

private:
    void placeItems();
    int rowStep() const;

    int numVisible;
    int scrollOffset = 0;
    int vMargin = 1;
    std::vector<std::unique_ptr<ofxDatGuiScrollViewItem>> items;
    std::function<void(ofxDatGuiScrollViewEvent)> scrollViewEventCallback;
};
