// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "failure.h"
#include "sets/folder_calls.h"
#include "sets/signal_cleanup.h"

// A file of the set's that could not be removed (`error`), which the next
// run's sweep takes.
Failure LeftForTheNextRun(const std::string& name, int error);

// One file of a set while it is made.
struct SetFile {
    std::string name;                      // the final name
    int fd = -1;
    std::string temporary;                 // its name in the folder while it has one
    bool flushed = false;
    std::unique_ptr<PendingName> pending;  // the temporary name, for a signal to remove
};

// The folder that a set's files are made in: each is written without a name
// (O_TMPFILE, 0600) or, where the folder cannot, under a hidden temporary
// name held locked; it gets a temporary name before an intent record can
// name it, its final mode and a flush before its final name, and is
// discarded unless the set named it. A sweep never takes a file a live run
// holds.
class SetFolder {
public:
    // `pause` waits for another run with the naming lock let go.
    SetFolder(int folder, FolderCalls& calls, Pause pause);

    // A new, empty file, open for writing. The caller holds the naming lock.
    Outcome<> Make(SetFile& file);
    // Gives the file a temporary name (a new file under one, when it has no
    // descriptor yet). The caller holds the naming lock.
    Outcome<> NameTemporary(SetFile& file);
    // A new file holding `text`, with a temporary name.
    Outcome<> MakeHolding(SetFile& file, const std::string& text);
    // Puts the file on the disk, given the mode of a finished file first
    // unless it is to stay this user's (an intent record keeps 0600).
    enum class Mode { Finished, Private };
    Outcome<> Flush(SetFile& file, Mode mode);
    // Removes the file's temporary name and closes it; what could not be
    // removed, with why, goes to `left` (the next run's sweep takes it).
    void Discard(SetFile& file, std::vector<Failure>& left);

private:
    int folder_;
    FolderCalls& calls_;
    Pause pause_;
    const mode_t finished_;  // a finished file's mode
};
