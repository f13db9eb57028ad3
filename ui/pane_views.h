#pragma once

#include "view_module.h"
#include "vexlor_view.h"

// A pane that shows its surface at 1:1, scrolled by the shared bars.
class CVexlorPaneView : public CVexlorView {
    Q_OBJECT
public:
    CVexlorPaneView(CVexlorDoc& doc, StaticSplitter& splitter, PaneIndex pane);
    ~CVexlorPaneView() override;

    PaneIndex Pane() const { return pane_; }

protected:
    void OnDraw(QPainter& painter) override;
    // The window colour outside the scroll extent only, so that a repaint does
    // not flash under the picture; the whole pane while it has no picture.
    void OnEraseBkgnd(QPainter& painter) override;

private:
    // Every paint sets the scroll extent to the picture's size.
    void TakeSurfaceExtent();

    PaneIndex pane_;
};

// The four panes: the image and the three planes of the colour mode.
class CVexlorView1 : public CVexlorPaneView {
public:
    CVexlorView1(CVexlorDoc& doc, StaticSplitter& splitter) : CVexlorPaneView(doc, splitter, kTopLeftPane) {}
};
class CVexlorView2 : public CVexlorPaneView {
public:
    CVexlorView2(CVexlorDoc& doc, StaticSplitter& splitter) : CVexlorPaneView(doc, splitter, kTopRightPane) {}
};
class CVexlorView3 : public CVexlorPaneView {
public:
    CVexlorView3(CVexlorDoc& doc, StaticSplitter& splitter) : CVexlorPaneView(doc, splitter, kBottomLeftPane) {}
};
class CVexlorView4 : public CVexlorPaneView {
public:
    CVexlorView4(CVexlorDoc& doc, StaticSplitter& splitter) : CVexlorPaneView(doc, splitter, kBottomRightPane) {}
};
