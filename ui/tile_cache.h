// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

// The panes' computed tiles, 256 x 256 pixels of a pane's picture each,
// within a budget shared by the four panes, the least recently drawn going
// first. A pane whose picture changes (a load, a colour command) keeps its
// tiles: they are stale, and each is computed again into its own image when
// next drawn. A tile that is needed where none is takes the image of a stale
// one, or at the budget of the least recent one, re-keyed in place, so that
// scrolling after a change does not pay for fresh memory.
class TileCache {
public:
    static constexpr int kSide = 256;

    struct Key {
        int pane, column, row;
        bool operator==(const Key&) const = default;
    };
    struct Tile {
        Key key;
        QImage image;                 // never null in the cache
        std::uint64_t generation = 0;  // the pane's picture it holds; 0: none yet
        std::uint64_t use = 0;         // the use it was last taken for
    };
    // Makes a tile's image; a null one when there is no memory. Tests put in one that fails.
    using Allocate = std::function<QImage(QSize size)>;

    explicit TileCache(std::size_t budget, Allocate allocate = {});

    // A new use (a paint, a step ahead): the tiles taken in it are never
    // given to another key in it.
    void BeginUse() { ++use_; }
    // The tile of `key` (its rectangle `size` pixels), the most recent, or
    // with `ahead` the least recent when it is new; made, re-keying another,
    // where missing. Null when no image could be had: nothing is kept then.
    Tile* Take(const Key& key, QSize size, bool ahead = false);
    // Whether the tile holds the pane's current picture; marking it so.
    bool Current(const Tile& tile) const { return tile.generation == generation_[static_cast<std::size_t>(tile.key.pane)]; }
    void MarkCurrent(Tile& tile) const { tile.generation = generation_[static_cast<std::size_t>(tile.key.pane)]; }
    // Whether `key`'s tile is kept and current, so that drawing it computes nothing.
    bool Ready(const Key& key) const;

    // The pane's picture changed (or the pane is gone): its tiles are stale.
    void Invalidate(int pane) { ++generation_[static_cast<std::size_t>(pane)]; }
    // Down to the budget, least recent first, never a tile taken in this use.
    void Trim();

    std::size_t Size() const { return tiles_.size(); }
    std::size_t Budget() const { return budget_; }

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    using Tiles = std::list<Tile>;

    // A tile whose image can serve `size` elsewhere: a stale one, or at the
    // budget the least recent, never one taken in this use.
    Tiles::iterator Reusable(QSize size);

    std::size_t budget_;
    Allocate allocate_;
    Tiles tiles_;  // the most recently drawn first
    std::unordered_map<Key, Tiles::iterator, KeyHash> at_;
    std::array<std::uint64_t, 4> generation_{1, 1, 1, 1};
    std::uint64_t use_ = 0;
};
