// SPDX-License-Identifier: MIT
#include <QTest>

#include "ui/tile_cache.h"

// The cache on its own, with an allocator that counts, and fails when told.
class TileCacheTest : public QObject {
    Q_OBJECT
private slots:
    void StaleTilesAreComputedAgainInPlace();
    void ANewKeyTakesAStaleTilesImage();
    void AtTheBudgetTheLeastRecentIsReKeyed();
    void TilesOfThisUseAreNeverGivenAway();
    void ATileWithoutAnImageIsNeverKept();
};

namespace {

const QSize kWhole(TileCache::kSide, TileCache::kSide);

struct Counting {
    int made = 0;
    int failNext = 0;  // how many of the next allocations fail
    TileCache::Allocate Allocator() {
        return [this](QSize size) {
            if (failNext > 0) {
                --failNext;
                return QImage();
            }
            ++made;
            return QImage(size, QImage::Format_RGB32);
        };
    }
};

// Takes `key` as a paint would, and computes it.
TileCache::Tile* Drawn(TileCache& cache, TileCache::Key key, QSize size = kWhole) {
    cache.BeginUse();
    TileCache::Tile* tile = cache.Take(key, size);
    if (tile) cache.MarkCurrent(*tile);
    return tile;
}

}  // namespace

void TileCacheTest::StaleTilesAreComputedAgainInPlace() {
    Counting count;
    TileCache cache(8, count.Allocator());
    const uchar* bits = Drawn(cache, {1, 0, 0})->image.constBits();
    QVERIFY(cache.Ready({1, 0, 0}));
    cache.Invalidate(1);
    QVERIFY(!cache.Ready({1, 0, 0}));
    cache.BeginUse();
    TileCache::Tile* again = cache.Take({1, 0, 0}, kWhole);
    QVERIFY(!cache.Current(*again));  // to be computed before it is drawn
    QCOMPARE(again->image.constBits(), bits);
    QCOMPARE(count.made, 1);
    Drawn(cache, {2, 0, 0});
    cache.Invalidate(1);
    QVERIFY(cache.Ready({2, 0, 0}));  // another pane's picture is another's
}

void TileCacheTest::ANewKeyTakesAStaleTilesImage() {
    Counting count;
    TileCache cache(8, count.Allocator());
    const uchar* bits = Drawn(cache, {1, 0, 0})->image.constBits();
    Drawn(cache, {1, 0, 1});
    cache.Invalidate(1);
    TileCache::Tile* moved = Drawn(cache, {1, 5, 5});
    QCOMPARE(count.made, 2);  // no fresh memory: the least recent stale tile's
    QCOMPARE(moved->image.constBits(), bits);
    QCOMPARE(cache.Size(), std::size_t{2});
    // An edge tile of another size takes no whole tile's image.
    Drawn(cache, {1, 6, 6}, QSize(100, 40));
    QCOMPARE(count.made, 3);
}

void TileCacheTest::AtTheBudgetTheLeastRecentIsReKeyed() {
    Counting count;
    TileCache cache(2, count.Allocator());
    const uchar* first = Drawn(cache, {0, 0, 0})->image.constBits();
    Drawn(cache, {0, 1, 0});
    Drawn(cache, {0, 1, 0});  // now the most recent
    QCOMPARE(Drawn(cache, {0, 2, 0})->image.constBits(), first);
    QCOMPARE(count.made, 2);
    QVERIFY(!cache.Ready({0, 0, 0}));
    QVERIFY(cache.Ready({0, 1, 0}));
    // Work ahead goes in as the least recent: the next new key takes it first.
    cache.BeginUse();
    TileCache::Tile* ahead = cache.Take({0, 3, 0}, kWhole, true);
    cache.MarkCurrent(*ahead);
    const uchar* aheadBits = ahead->image.constBits();
    QCOMPARE(Drawn(cache, {0, 4, 0})->image.constBits(), aheadBits);
}

void TileCacheTest::TilesOfThisUseAreNeverGivenAway() {
    Counting count;
    TileCache cache(1, count.Allocator());
    cache.BeginUse();
    TileCache::Tile* a = cache.Take({0, 0, 0}, kWhole);
    TileCache::Tile* b = cache.Take({0, 1, 0}, kWhole);
    QVERIFY(a && b && a->image.constBits() != b->image.constBits());
    cache.Trim();
    QCOMPARE(cache.Size(), std::size_t{2});  // both are being drawn
    cache.BeginUse();
    cache.Trim();
    QCOMPARE(cache.Size(), std::size_t{1});
}

void TileCacheTest::ATileWithoutAnImageIsNeverKept() {
    Counting count;
    TileCache cache(8, count.Allocator());
    count.failNext = 1;
    cache.BeginUse();
    QCOMPARE(cache.Take({0, 0, 0}, kWhole), nullptr);
    QCOMPARE(cache.Size(), std::size_t{0});
    QVERIFY(!cache.Ready({0, 0, 0}));
    // The next paint asks again, and gets one to compute.
    cache.BeginUse();
    TileCache::Tile* tile = cache.Take({0, 0, 0}, kWhole);
    QVERIFY(tile && !cache.Current(*tile));
    // A kept tile whose new size cannot be had goes too.
    cache.MarkCurrent(*tile);
    count.failNext = 1;
    cache.BeginUse();
    QCOMPARE(cache.Take({0, 0, 0}, QSize(10, 10)), nullptr);
    QCOMPARE(cache.Size(), std::size_t{0});
}

QTEST_MAIN(TileCacheTest)
#include "tile_cache_test.moc"
