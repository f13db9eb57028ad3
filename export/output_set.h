// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// The calls an output set makes of its folder, each as the system call of its
// name answers (-1 and errno on failure). Tests put in calls that fail.
class FolderCalls {
public:
    virtual ~FolderCalls() = default;
    // A new file without a name (O_TMPFILE), open for writing.
    virtual int OpenUnnamed(int folder);
    virtual int Fsync(int fd);
    virtual int Renameat2(int folder, const char* from, const char* to, unsigned flags);
    virtual int Linkat(int folder, const char* from, const char* to);
    // Gives the file open as `fd` the name `to` (a link through /proc/self/fd).
    virtual int LinkDescriptor(int fd, int folder, const char* to);
    virtual int Unlinkat(int folder, const char* name);
};

// What a set does with a file of one of its names that is there already:
// fail, replace it (--force), or keep it and leave its own out
// (--skip-existing: another run has written it).
enum class ExistingOutputs { Fail, Replace, Keep };

// The files that one input gives, made in the output folder as a set: each is
// written into a temporary file that has no name, and only when every one is
// whole do they all get their names; if one cannot, none keeps it, and files
// of those names from earlier runs are as they were. A run that is
// interrupted (SIGINT, SIGTERM, SIGHUP) leaves no temporary file and no part
// of a set behind.
class OutputSet {
public:
    // `folder` is an open descriptor of the output folder, which the set does
    // not close. `existing` says what becomes of files of these names that
    // are there before or appear meanwhile. `calls` must outlive the set;
    // null: the system's.
    OutputSet(int folder, ExistingOutputs existing, FolderCalls* calls = nullptr);
    ~OutputSet();  // discards whatever was not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // A new file, empty, to be called `name`: its descriptor for writing, or
    // -1 when it cannot be made (Error() says why).
    int Create(const std::string& name);
    // Says that the file of `fd` is whole: the system starts putting it on
    // the disk now, while other files are made, so that Commit waits less.
    void Written(int fd);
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
        dev_t device = 0;       // the file itself, to tell it from others of its name
        ino_t inode = 0;
    };
    bool NameTemporary(File& file);
    // Gives the file named `from` the name `to` unless `to` exists (`from`
    // may stay as a second name): 0, or why not (an errno value: EEXIST, or
    // ENOTSUP when the folder's file system can do it neither by a
    // no-replace rename nor by a link).
    int NameWithoutReplacing(const std::string& from, const std::string& to);
    std::string NameAll();
    std::string ReplaceAll();
    // Removes `file`'s final name if it still names this set's file.
    void Unname(const File& file);
    std::string Failure(const File& file, int error);
    void Discard();

    int folder_;
    ExistingOutputs existing_;
    FolderCalls* calls_;
    std::unique_ptr<FolderCalls> systemCalls_;  // when no calls were given
    bool noReplaceRefused_ = false;             // the folder answered RENAME_NOREPLACE with EINVAL
    std::vector<File> files_;
    std::vector<std::unique_ptr<Guard>> guards_;  // the temporary names, removed should a signal come
    std::string error_;
};

// Why the outputs `names` cannot be made in the folder, found before anything
// is read or written: a name longer than the folder's file system allows, or
// a folder where an output would go. Empty when they can.
std::string CheckOutputNames(int folder, const std::vector<std::string>& names);

// Removes the temporary files that runs which have ended left in the folder
// (killed outright, on any machine); a temporary file that a running program
// holds stays, whatever machine or container it runs in.
void SweepLeftovers(int folder);

// Makes SIGINT, SIGTERM and SIGHUP remove the files of sets under way before
// the program ends as the signal asks. Call it before starting any thread.
void CleanUpOnSignals();

// Whether `name` in the folder exists in any form, a dangling link included.
bool ExistsInFolder(int folder, const std::string& name);
