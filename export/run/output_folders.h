// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "failure.h"

// With --parents, the folder path below the output folder where an input's
// outputs go: the input's own folders, "." parts left out, an absolute path
// without its leading slash. A failure for a path that climbs ("..") and
// would leave the output folder.
Outcome<std::string> ParentsOf(const std::string& input);

class FolderCalls;

// Opens the output folder `path`, making it and its missing parents first,
// each flushed through its parent so that what is named in it outlasts a
// power cut.
Outcome<int> OpenOutputFolder(const std::string& path);

// Sweeps `folder` and every folder below it, as --recover does: each opened
// through its parent's descriptor, never through a link, so that a link
// swapped in meanwhile leads nowhere outside. What could not be put right,
// a failure each, with the folder's path below `folder`.
std::vector<Failure> SweepTree(int folder, FolderCalls& calls);

// The output folder and the folders below it that --parents asks for, each
// made and opened when a file needs it (never through a link, so nothing is
// written outside the output folder) and swept on first use: what runs
// killed while naming left there is put right first. A folder stays open
// while a file's set holds it, and a few more that were used last stay
// open for the next files; the rest are closed, so that thousands of
// folders cost a bounded number of descriptors.
class OutputFolders {
public:
    // A folder's descriptor, open while any copy of this lives.
    using Handle = std::shared_ptr<const int>;
    // Folders kept open beyond those that sets hold.
    static constexpr std::size_t kKeptOpen = 4;

    explicit OutputFolders(int root);  // takes the descriptor
    ~OutputFolders();
    OutputFolders(const OutputFolders&) = delete;
    OutputFolders& operator=(const OutputFolders&) = delete;

    // `relative` ("" for the output folder itself), opened. The sweep's
    // problems, on first use, go to `problems`.
    Outcome<Handle> Open(const std::string& relative, std::vector<Failure>& problems);

private:
    std::mutex mutex_;
    const int root_;
    std::map<std::string, std::weak_ptr<const int>> held_;  // relative path -> its descriptor, while open
    std::deque<Handle> kept_;                                // the last used, newest first
    std::set<std::string> swept_;
};
