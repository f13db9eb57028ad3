// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>

#include "failure.h"

// A file of the run's own beside its sets: the table (--table FILE) and the
// list of failures (--failed FILE). Each is looked at when the run starts,
// before any work, and refused there when it cannot be written safely: its
// folder is missing, or FILE is not a regular file (a link, a FIFO, a
// device, a folder), or it is one of the run's inputs, or a set's file or a
// hidden name in a folder the run writes sets into, or another of the run's
// own files. It is then written as a
// set's file is: into a new file without a name (or a hidden temporary held
// locked) in FILE's own folder, never following a link or opening what is
// at FILE, flushed, renamed over FILE, and the folder flushed, so that exit
// 0 means it is on the disk. A replaced file keeps its mode. A temporary
// that a killed run left there is swept when the next run starts.

// What a run's own files must never be: the run's inputs, the set files of
// the folders it writes sets into (device and inode each), and each other
// (the folder's device and inode, and the name: one would overwrite the
// other).
struct RunFileGuard {
    using Identity = std::pair<dev_t, ino_t>;
    std::set<Identity> inputs;
    std::set<Identity> setFolders;
    std::map<std::pair<Identity, std::string>, std::string> taken;  // folder and name -> the option that took it
};

class RunFile {
public:
    // `option` names it in messages ("--table"); `path` is FILE as given.
    // The guard learns it, so that no later run file is the same.
    static Outcome<RunFile> Open(std::string option, const std::string& path, RunFileGuard& guard);
    RunFile(RunFile&& other) noexcept;
    RunFile& operator=(RunFile&&) = delete;
    RunFile(const RunFile&) = delete;
    ~RunFile();

    // `text` as the file's whole content, or the earlier file as it was.
    Outcome<> Replace(const std::string& text) const;
    // A new, empty FILE (replacing what is there as Replace does, so that a
    // hard link's other name keeps its content), opened for writing as the
    // run goes (--report), never through a link or into a FIFO or device.
    Outcome<int> OpenForWriting() const;
    // "--table FILE", for messages.
    const std::string& Shown() const { return shown_; }

private:
    RunFile(int folder, std::string name, std::string shown);

    int folder_;        // FILE's folder, open for the run
    std::string name_;  // FILE's last component
    std::string shown_;
};
