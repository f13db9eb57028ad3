#pragma once

#include <memory>
#include <string>
#include <vector>

// The files that one input gives, made in the output folder as a set: each is
// written into a temporary file that has no name, and only when every one is
// whole do they all get their names; if one cannot, none keeps it. A run that
// is interrupted (SIGINT, SIGTERM, SIGHUP) leaves no temporary file and no
// part of a set behind.
class OutputSet {
public:
    // `folder` is an open descriptor of the output folder, which the set does
    // not close. With `replace`, files of these names from earlier runs are
    // replaced; otherwise a name that exists fails the set.
    OutputSet(int folder, bool replace);
    ~OutputSet();  // discards whatever was not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // A new file, empty, to be called `name`: its descriptor for writing, or
    // -1 when it cannot be made (Error() says why).
    int Create(const std::string& name);
    // Writes each file to the disk and gives it its name, all or none. Empty on
    // success, else what failed, with the name it failed on.
    std::string Commit();
    const std::string& Error() const { return error_; }

private:
    class Guard;
    struct File {
        std::string name;
        int fd = -1;
        std::string temporary;  // its name in the folder while it has one
    };
    bool NameTemporary(File& file);
    void Discard();

    int folder_;
    bool replace_;
    std::vector<File> files_;
    std::vector<std::unique_ptr<Guard>> guards_;  // the temporary names, removed should a signal come
    std::string error_;
};

// Removes the temporary files that earlier runs on this machine left in the
// folder when they were killed outright; files of running programs stay.
void SweepLeftovers(int folder);

// Makes SIGINT, SIGTERM and SIGHUP remove the files of sets under way before
// the program ends as the signal asks. Call it before starting any thread.
void CleanUpOnSignals();

// Whether `name` in the folder exists in any form, a dangling link included.
bool ExistsInFolder(int folder, const std::string& name);
