// SPDX-License-Identifier: MIT
#include <QTest>

#include "ui/splitter_layout.h"

// The splitter's layout rule along one axis: sizes in, positions out.
class SplitterLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot with the _data suffix first, then its namesake once per row.
    void LaysOutTwoTracks_data();
    void LaysOutTwoTracks();
};

void SplitterLayoutTest::LaysOutTwoTracks_data() {
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("firstIdeal");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("secondOffset");
    QTest::addColumn<bool>("barShown");
    // Bars are 6 wide, minimums 16.
    QTest::newRow("at creation") << 800 << 400 << 400 << 394 << 406 << true;
    // The first track keeps its ideal and the second takes the rest: 1000 - 400 - 6 = 594,
    // starting at 400 + 6 = 406.
    QTest::newRow("wider frame widens the second only") << 1000 << 400 << 400 << 594 << 406 << true;
    QTest::newRow("second exactly at its minimum") << 422 << 400 << 400 << 16 << 406 << true;
    // Here 421 - 400 - 6 leaves 15, one short of the minimum, so the bar goes too and the first
    // track fills the whole room.
    QTest::newRow("second below its minimum is hidden") << 421 << 400 << 421 << 0 << 0 << false;
    QTest::newRow("one pixel beyond the first's ideal") << 401 << 400 << 401 << 0 << 0 << false;
    QTest::newRow("a bar's width beyond the first's ideal") << 406 << 400 << 406 << 0 << 0 << false;
    QTest::newRow("narrower than the first's ideal") << 300 << 400 << 300 << 0 << 0 << false;
    QTest::newRow("split bar dragged left") << 800 << 120 << 120 << 674 << 126 << true;
    // An ideal of 10 is under the minimum of 16, so the first track collapses to 0, but the bar
    // stays and the second gets 800 - 6 = 794.
    QTest::newRow("first dragged below its minimum") << 800 << 10 << 0 << 794 << 6 << true;
    QTest::newRow("no room at all") << 0 << 400 << 0 << 0 << 0 << false;
}

void SplitterLayoutTest::LaysOutTwoTracks() {
    QFETCH(int, room);
    QFETCH(int, firstIdeal);
    // The second track's ideal is 0, so the sizes expected for it can only come from the leftover
    // room.
    const SplitterAxis axis = LayoutSplitterAxis(room, {SplitterTrack{firstIdeal, 16}, SplitterTrack{0, 16}}, 6);
    QTEST(axis.size[0], "first");
    QTEST(axis.size[1], "second");
    QTEST(axis.offset[1], "secondOffset");
    QTEST(axis.barShown, "barShown");
    QCOMPARE(axis.offset[0], 0);
}

QTEST_APPLESS_MAIN(SplitterLayoutTest)
#include "splitter_layout_test.moc"
