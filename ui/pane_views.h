// SPDX-License-Identifier: MIT
#pragma once

#include "pane_model.h"
#include "vexlor_view.h"

// A pane that shows its picture from the pane model at 1:1, scrolled by the
// shared bars.
class CVexlorPaneView : public CVexlorView {
    Q_OBJECT
public:
    CVexlorPaneView(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter, PaneIndex pane);
    ~CVexlorPaneView() override;

    PaneIndex Pane() const { return pane_; }

    // Repaints, and tells screen readers which picture the pane now shows.
    void OnUpdate() override;

protected:
    void OnDraw(QPainter& painter) override;
    // The window colour outside the scroll extent only, so that a repaint does
    // not flash under the picture; the whole pane while it has no picture.
    void OnEraseBkgnd(QPainter& painter) override;

private:
    // Every paint sets the scroll extent to the picture's size.
    void TakeSurfaceExtent();
    void NameForScreenReaders();

    PaneModel& panes_;
    PaneIndex pane_;
};

// The four panes: the image and the three planes of the colour mode.
class CVexlorView1 : public CVexlorPaneView {
public:
    CVexlorView1(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter)
        : CVexlorPaneView(doc, panes, splitter, kTopLeftPane) {}
};
class CVexlorView2 : public CVexlorPaneView {
public:
    CVexlorView2(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter)
        : CVexlorPaneView(doc, panes, splitter, kTopRightPane) {}
};
class CVexlorView3 : public CVexlorPaneView {
public:
    CVexlorView3(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter)
        : CVexlorPaneView(doc, panes, splitter, kBottomLeftPane) {}
};
class CVexlorView4 : public CVexlorPaneView {
public:
    CVexlorView4(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter)
        : CVexlorPaneView(doc, panes, splitter, kBottomRightPane) {}
};
