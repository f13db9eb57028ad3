// SPDX-License-Identifier: MIT
#include "tile_cache.h"

std::size_t TileCache::KeyHash::operator()(const Key& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t(k.pane) << 60) ^ (std::uint64_t(k.column) << 30) ^ std::uint64_t(k.row));
}

TileCache::TileCache(std::size_t budget, Allocate allocate) : budget_(budget), allocate_(std::move(allocate)) {
    if (!allocate_) allocate_ = [](QSize size) { return QImage(size, QImage::Format_RGB32); };
}

TileCache::Tiles::iterator TileCache::Reusable(QSize size) {
    const bool full = tiles_.size() >= budget_;
    // From the least recent: a stale tile serves at once; a current one only
    // at the budget, where the least recent would go anyway.
    for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it) {
        if (it->use == use_ || it->image.size() != size) continue;
        if (!Current(*it) || full) return std::prev(it.base());
    }
    return tiles_.end();
}

TileCache::Tile* TileCache::Take(const Key& key, QSize size, bool ahead) {
    if (const auto found = at_.find(key); found != at_.end()) {
        Tile& tile = *found->second;
        if (tile.image.size() != size) {  // an edge tile of a picture of another size
            tile.image = allocate_(size);
            tile.generation = 0;
        }
        if (tile.image.isNull()) {
            tiles_.erase(found->second);
            at_.erase(found);
            return nullptr;
        }
        if (!ahead) tiles_.splice(tiles_.begin(), tiles_, found->second);
        tile.use = use_;
        return &tile;
    }
    Tile tile{key, {}, 0, use_};
    if (const auto reused = Reusable(size); reused != tiles_.end()) {
        at_.erase(reused->key);
        tile.image = std::move(reused->image);  // every pixel is computed again before it is drawn
        tiles_.erase(reused);
    } else {
        tile.image = allocate_(size);
    }
    if (tile.image.isNull()) return nullptr;
    const auto placed = ahead ? tiles_.insert(tiles_.end(), std::move(tile)) : tiles_.insert(tiles_.begin(), std::move(tile));
    at_[key] = placed;
    return &*placed;
}

bool TileCache::Ready(const Key& key) const {
    const auto found = at_.find(key);
    return found != at_.end() && Current(*found->second);
}

void TileCache::Trim() {
    while (tiles_.size() > budget_ && tiles_.back().use != use_) {
        at_.erase(tiles_.back().key);
        tiles_.pop_back();
    }
}
