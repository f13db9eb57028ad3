// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// With --parents, the folder path below the output folder where an input's
// outputs go: the input's own folders, "." parts left out, an absolute path
// without its leading slash. Empty, with `why`, for a path that climbs
// ("..") and would leave the output folder.
std::optional<std::string> ParentsOf(const std::string& input, std::string& why);

// The output folder and the folders below it that --parents asks for, each
// made and opened on first use (never through a link, so nothing is written
// outside the output folder) and swept then: what runs killed while naming
// left there is put right first.
class FolderCalls;

// Sweeps `folder` and every folder below it, as --recover does: each opened
// through its parent's descriptor, never through a link, so that a link
// swapped in meanwhile leads nowhere outside. What could not be put right,
// one line each, with the folder's path below `folder`.
std::vector<std::string> SweepTree(int folder, FolderCalls& calls);

class OutputFolders {
public:
    explicit OutputFolders(int root);  // takes the descriptor
    ~OutputFolders();
    OutputFolders(const OutputFolders&) = delete;
    OutputFolders& operator=(const OutputFolders&) = delete;

    // The descriptor of `relative` ("" for the output folder itself), or -1
    // with `why`. The sweep's problems, on first use, go to `problems`.
    [[nodiscard]] int Open(const std::string& relative, std::string& why, std::vector<std::string>& problems);

private:
    std::mutex mutex_;
    int root_;
    std::map<std::string, int> open_;  // relative path -> descriptor
    std::set<std::string> swept_;
};
