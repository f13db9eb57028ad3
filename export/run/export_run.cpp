// SPDX-License-Identifier: MIT
#include "run/export_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "analysis/work_pool.h"
#include "file/export_file.h"
#include "outputs/output_kinds.h"
#include "run/commit_stage.h"
#include "file/export_options.h"
#include "file/memory_budget.h"
#include "run/output_folders.h"
#include "run/progress.h"
#include "run/run_file.h"
#include "run/run_report.h"
#include "run/run_table.h"
#include "sets/folder_calls.h"
#include "sets/output_names.h"
#include "sets/output_set.h"
#include "sets/set_record.h"
#include "sets/signal_cleanup.h"
#include "shown_name.h"

namespace {

// One input and where its outputs go: the folder below the output folder
// ("" for itself) and the base of their names.
struct Job {
    std::string input;
    std::string folder;
    std::string base;
};

// Every input's outputs, worked out over the whole list before anything is
// written (so that the shards of one list see the same clashes). The same
// file given twice (by the same path, another spelling of it or a hard
// link) is exported once; two inputs that would write the same names stop
// the run. An input whose folders --parents cannot keep is a
// failure of its own, in `refused`.
bool AssignNames(const ExportOptions& options, std::vector<Job>& jobs, std::vector<std::string>& refused) {
    struct Owner {
        std::string input;
        struct stat status {};  // its device and inode, when it has them
        bool known = false;
    };
    std::map<std::string, Owner> owner;  // folder/base -> input
    for (const std::string& input : options.inputs) {
        Job job{input, {}, OutputBase(input, options.keepExtension)};
        if (options.parents) {
            const Outcome<std::string> folder = ParentsOf(input);
            if (!folder) {
                refused.push_back(ShownName(input) + ": " + Text(folder.Why()));
                continue;
            }
            job.folder = *folder;
        }
        Owner named{input};
        named.known = ::stat(input.c_str(), &named.status) == 0;
        const auto [at, fresh] = owner.emplace(job.folder + '/' + job.base, named);
        const Owner& first = at->second;
        const bool sameFile = first.input == input || (first.known && named.known && first.status.st_dev == named.status.st_dev &&
                                                       first.status.st_ino == named.status.st_ino);
        if (fresh) {
            jobs.push_back(std::move(job));
        } else if (!sameFile) {
            // Which option would part them: their folders, or their extensions.
            const bool sameName = OutputBase(first.input, true) == OutputBase(input, true);
            const char* hint = sameName ? (options.parents ? "" : " or with --parents")
                                        : (options.keepExtension ? "" : " or with --keep-extension (NAME.EXT.*)");
            Complain(ShownName(first.input) + " and " + ShownName(input) + " would both write " + ShownName(job.base) +
                     ".*; export them into different folders" + hint);
            return false;
        }
    }
    return true;
}

// How a run shares the descriptors it takes, at most half of those the
// process may open (the rest stay the libraries' and the user's): every set
// that exists, being computed, waiting or being named, holds its files, its
// folder and, while it is named, a few more for a moment; besides them the
// standard streams, the output folder, the folders --parents keeps open for
// the next files, and the reading of an input or a record.
struct DescriptorShare {
    int filesAtOnce = 1;     // files computed at once
    std::size_t waiting = 0;  // written sets that may wait to be named (0: each is named at once)
};
long OpenFilesLimit() {
    rlimit open{};
    return ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? static_cast<long>(open.rlim_cur) : 1024;
}
std::optional<DescriptorShare> ShareDescriptors(const ExportOptions& options, int filesAtOnce) {
    const std::size_t limit = static_cast<std::size_t>(OpenFilesLimit());
    const std::size_t fixed = 3 + 1 + (options.parents ? OutputFolders::kKeptOpen : 0) + 4;
    const std::size_t perSet = FilesPerSet(options) + 1 + 3;
    const std::size_t share = limit / 2;
    if (share < fixed + perSet) {
        const std::string need = std::to_string(2 * (fixed + perSet));
        Complain("the process may open " + std::to_string(limit) + " files (ulimit -n); these outputs need at least " + need +
                 ": raise the limit (ulimit -n " + need + ") or ask for fewer outputs");
        return std::nullopt;
    }
    const std::size_t sets = std::min<std::size_t>((share - fixed) / perSet, 64 * static_cast<std::size_t>(filesAtOnce));
    DescriptorShare result;
    result.filesAtOnce = static_cast<int>(std::clamp<std::size_t>(sets - 1, 1, static_cast<std::size_t>(filesAtOnce)));
    result.waiting = sets - static_cast<std::size_t>(result.filesAtOnce);
    return result;
}

}  // namespace

int Recover(const std::string& outputDir) {

    // Never made here: a mistyped folder is no folder put right.
    const int folder = ::open(outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        Complain(ShownName(outputDir) + ": " + std::strerror(errno));
        return 2;
    }
    FolderCalls calls;
    const std::vector<Failure> problems = SweepTree(folder, calls);
    ::close(folder);
    for (const Failure& problem : problems) Complain(ShownName(Text(problem)));
    return problems.empty() ? 0 : 1;
}

namespace {

// The statistics of `job`'s set, read with its set record: only when the
// record names this input as it is now and lists the statistics file as it
// is, so that a set another run replaced meanwhile lends no row its numbers.
Outcome<std::string> StatsOfSet(FolderCalls& calls, int folder, const Job& job) {
    const std::string name = job.base + "." + std::string(SuffixOf(OutputKind::kStatistics)), recordName = RecordName(job.base);
    const Outcome<InputIdentity> input = IdentifyInput(job.input);
    if (!input) return input.Why();
    const Outcome<std::string> recordText = ReadSmallFile(calls, folder, recordName, 1 << 20);
    if (!recordText) return About(recordName, recordText.Why());
    const std::optional<SetRecord> record = ParseRecord(*recordText);
    if (!record || !SameInput(record->input, *input)) return Told(recordName, "is no longer this input's set");
    const SetRecord::Output* listed = record->Find(name);
    if (!listed) return Told(recordName, "lists no " + name);
    FileStamp stamp;
    Outcome<std::string> stats = ReadSmallFile(calls, folder, name, 16 << 20, &stamp);
    if (stats && !(stamp == listed->stamp)) return Told(name, "is not the file its set record lists (changed since)");
    return stats;
}

// --table: a row for each input whose set is whole, from the statistics
// its set holds, in the list's order. A row that cannot be made fails its
// input; a table that cannot be written fails the run.
void WriteRunTable(const RunFile& table, const std::vector<Job>& jobs, const std::vector<char>& whole, OutputFolders& folders,
                   Progress& progress) {
    std::string text = TableHeader();
    FolderCalls calls;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!whole[i]) continue;
        std::vector<Failure> found;
        const Outcome<OutputFolders::Handle> folder = folders.Open(jobs[i].folder, found);
        const Outcome<std::string> stats = folder ? StatsOfSet(calls, **folder, jobs[i]) : Outcome<std::string>(folder.Why());
        const Outcome<std::string> row = stats ? TableRow(jobs[i].input, *stats) : stats;
        if (row) {
            text += *row;
        } else {
            progress.Refused(ShownName(jobs[i].input) + ": no row in the table: " + ShownName(Text(row.Why())));
        }
    }
    if (const Outcome<> written = table.Replace(text); !written) progress.Refused(Text(written.Why()));
}

// What the run's own files must not be: its inputs, and the set files of
// the folders it writes sets into (those there now; one made later holds
// no file yet).
RunFileGuard GuardOf(const ExportOptions& options, const std::vector<Job>& jobs) {
    RunFileGuard guard;
    struct stat st {};
    for (const std::string& input : options.inputs) {
        if (::stat(input.c_str(), &st) == 0) guard.inputs.insert({st.st_dev, st.st_ino});
    }
    std::set<std::string> folders{""};
    for (const Job& job : jobs) folders.insert(job.folder);
    for (const std::string& folder : folders) {
        if (::stat((options.outputDir + "/" + folder).c_str(), &st) == 0) guard.setFolders.insert({st.st_dev, st.st_ino});
    }
    return guard;
}

// --table, --failed and --report, looked at before any work (none: not asked for).
struct RunFiles {
    std::optional<RunFile> table, failed;
    std::optional<RunReport> report;
};
Outcome<RunFiles> OpenRunFiles(const ExportOptions& options, const std::vector<Job>& jobs) {
    RunFiles files;
    if (options.table.empty() && options.failedList.empty() && options.report.empty()) return files;
    if (!options.failedList.empty() && !options.nulSeparated) {
        // A list of lines cannot hold it: --files-from would read other names.
        for (const std::string& input : options.inputs) {
            if (input.find('\n') != std::string::npos) {
                return Said("--failed " + ShownName(options.failedList) + ": the input " + ShownName(input) +
                            " holds a line break, which a list of lines cannot hold; add -0 for a NUL-separated list");
            }
        }
    }
    RunFileGuard guard = GuardOf(options, jobs);
    for (const auto& [option, path, file] : {std::tuple{"--table", &options.table, &files.table},
                                             std::tuple{"--failed", &options.failedList, &files.failed}}) {
        if (path->empty()) continue;
        Outcome<RunFile> opened = RunFile::Open(option, *path, guard);
        if (!opened) return opened.Why();
        file->emplace(std::move(*opened));
    }
    if (!options.report.empty()) {
        Outcome<RunReport> report = RunReport::Open(options.report, guard);
        if (!report) return report.Why();
        files.report.emplace(std::move(*report));
    }
    return files;
}

}  // namespace

void Complain(const std::string& line) { std::fprintf(stderr, "vexlor-export: %s\n", line.c_str()); }

int RunExport(const ExportOptions& options) {
    std::vector<Job> all;
    std::vector<std::string> refused = options.refusedEntries;
    if (!AssignNames(options, all, refused)) return 2;
    Outcome<RunFiles> runFiles = OpenRunFiles(options, all);
    if (!runFiles) {
        Complain(Text(runFiles.Why()));
        return 2;
    }
    // This run's share of the list: every N-th input from the I-th.
    std::vector<Job> jobs;
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (static_cast<int>(k % static_cast<std::size_t>(options.shardCount)) == options.shardIndex) jobs.push_back(all[k]);
    }
    const int total = static_cast<int>(jobs.size());
    // Files at once, and threads for each file's outputs and counts when there
    // are fewer files than jobs: never more compute threads than jobs, and
    // never more files than the descriptors allow. One more thread names the
    // sets: it waits for the disk, it does not compute.
    const int wanted = std::max(1, std::min(options.jobs, total));
    const std::optional<DescriptorShare> share = ShareDescriptors(options, wanted);
    if (!share) return 2;
    if (share->filesAtOnce < wanted) {
        Complain("the process may open " + std::to_string(OpenFilesLimit()) + " files (ulimit -n), enough for " +
                 std::to_string(share->filesAtOnce) + " files at once of the " + std::to_string(wanted) +
                 " asked for; raise the limit for more");
    }
    const int filesAtOnce = share->filesAtOnce;
    const int threadsPerFile = std::max(1, options.jobs / filesAtOnce);
    const Outcome<int> root = OpenOutputFolder(options.outputDir);
    if (!root) {
        Complain(ShownName(Text(root.Why())));
        return 2;
    }
    OutputFolders folders(*root);
    // A file-size limit or a closed standard error fails a file or a message,
    // never the run: the calls answer EFBIG or EPIPE instead.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Progress progress(total, ::isatty(STDERR_FILENO), options.progressSeconds);
    if (runFiles->report) progress.Report(&*runFiles->report);
    // The list of failures, ready for --files-from, also when a signal ends
    // the run; one that cannot be written fails the run.
    const std::optional<RunFile>& failedList = runFiles->failed;
    const auto writeFailed = [&progress, &options, &failedList] {
        if (!failedList) return true;
        const Outcome<> written = failedList->Replace(progress.FailedList(options.nulSeparated ? '\0' : '\n'));
        if (!written) Complain(ShownName(Text(written.Why())));
        return static_cast<bool>(written);
    };
    CleanUpOnSignals([&progress, &writeFailed] {
        progress.Interrupted();
        writeFailed();
    });
    WorkPool pool(options.jobs + 1);
    MemoryBudget budget(options.memoryBytes > 0 ? options.memoryBytes : DefaultMemoryBudget());
    // The entries no file can have as its name, and the inputs whose folders
    // --parents cannot keep, fail in the first shard only.
    if (options.shardIndex == 0) {
        for (const std::string& entry : refused) progress.Refused(entry);
    }
    std::vector<Failure> problems;
    if (const Outcome<OutputFolders::Handle> opened = folders.Open({}, problems); !opened) {
        progress.Refused(ShownName(Text(opened.Why())));
    }
    for (const Failure& problem : problems) progress.Refused(ShownName(Text(problem)));
    // Which inputs' sets are whole in the folder at the end, for the table.
    std::vector<char> whole(jobs.size(), 0);
    const auto finished = [&](std::size_t i, const ExportResult& result) {
        whole[i] = !result.failure;
        const std::string folder = jobs[i].folder.empty() ? "" : jobs[i].folder + "/";
        progress.Finished(i, jobs[i].input, result, options.outputDir + "/" + folder + RecordName(jobs[i].base));
    };
    CommitStage naming(share->waiting, [&](std::size_t i, ExportResult& result) { finished(i, result); });
    pool.Run(2, [&](std::size_t part) {
        if (part == 1) {
            naming.Serve();
            return;
        }
        pool.Run(
            static_cast<std::size_t>(total),
            [&](std::size_t i) {
                const Job& job = jobs[i];
                std::vector<Failure> found;
                const Outcome<OutputFolders::Handle> folder = folders.Open(job.folder, found);
                for (const Failure& problem : found) progress.Refused(ShownName(Text(problem)));
                ExportResult result;
                if (!folder) {
                    result.failure = folder.Why();
                } else {
                    result = ExportFile(job.input, job.base, **folder, options, pool, &budget, threadsPerFile,
                                        [&](const std::string& stage) { progress.Stage(job.input, stage); });
                    if (result.set) result.folder = *folder;
                }
                if (result.set) {
                    naming.Hand(i, std::move(result));
                } else {
                    finished(i, result);
                }
            },
            filesAtOnce);
        naming.Close();
    });
    if (runFiles->table) WriteRunTable(*runFiles->table, jobs, whole, folders, progress);
    progress.Summary();
    const bool listed = writeFailed();
    return progress.AnyFailed() || !listed ? 1 : 0;
}
