// SPDX-License-Identifier: MIT
// What naming a set costs, on the disk of the build folder's temporary folder:
// twelve files of 20 KB (small pictures' outputs) committed as a set, with
// its record and intent record, beside the floor: the same files written
// unnamed, each flushed, then named, and the folder flushed, as any export
// that promises a file's outputs whole on the disk before their names, and
// their names on the disk before it reports them, must do. Fresh files each
// time; the page cache is warm. Prints the flushes a set takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/color_models.h"
#include "export/sets/output_names.h"
#include "export/sets/output_set.h"
#include "ratio_reporter.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kFiles = 12;
const std::vector<char> kBytes(20 << 10, 'x');

const TempDir& Folder() {
    static const TempDir dir;
    return dir;
}

int OpenFolder() { return ::open(Folder().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The system's calls, counting the flushes.
class CountingCalls : public FolderCalls {
public:
    int Fsync(int fd) override {
        ++flushes;
        return FolderCalls::Fsync(fd);
    }
    long flushes = 0;
};

// A default run's twelve outputs: the image, every plane, the histogram's plot and table.
std::vector<std::string> Names(const std::string& base) {
    std::vector<std::string> names{base + "." + std::string(SuffixOf(OutputKind::kSource))};
    for (const ColorModel& model : ColorModels()) {
        for (const ColorPlane& plane : model.planes) names.push_back(base + "." + PlaneSuffix(plane.stem));
    }
    names.push_back(base + "." + std::string(SuffixOf(OutputKind::kHistogramPlot)));
    names.push_back(base + "." + std::string(SuffixOf(OutputKind::kHistogramTable)));
    names.resize(kFiles);
    return names;
}

void RemoveSet(int folder, const std::string& base) {
    for (const std::string& name : Names(base)) ::unlinkat(folder, name.c_str(), 0);
    ::unlinkat(folder, (base + ".set.txt").c_str(), 0);
}

void Floor(benchmark::State& state) {
    const int folder = OpenFolder();
    long round = 0;
    for (auto _ : state) {
        const std::string base = "floor" + std::to_string(round++);
        std::vector<int> files;
        for (int i = 0; i < kFiles; ++i) {
            const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (::write(fd, kBytes.data(), kBytes.size()) != static_cast<ssize_t>(kBytes.size())) state.SkipWithError("write");
            files.push_back(fd);
        }
        const std::vector<std::string> names = Names(base);
        for (int i = 0; i < kFiles; ++i) {
            ::fsync(files[i]);
            const std::string self = "/proc/self/fd/" + std::to_string(files[i]);
            if (::linkat(AT_FDCWD, self.c_str(), folder, names[i].c_str(), AT_SYMLINK_FOLLOW) != 0) state.SkipWithError("link");
            ::close(files[i]);
        }
        ::fsync(folder);
        state.PauseTiming();
        RemoveSet(folder, base);
        state.ResumeTiming();
    }
    ::close(folder);
}

void CommitSet(benchmark::State& state, ExistingOutputs existing, bool over) {
    const int folder = OpenFolder();
    CountingCalls calls;
    long round = 0, sets = 0;
    for (auto _ : state) {
        const std::string base = over ? std::string("over") : "set" + std::to_string(round++);
        OutputSet set(folder, existing, {"in/" + base + ".bmp", {1, 2, 3}}, base, Names(base), &calls);
        for (const std::string& name : Names(base)) {
            const Outcome<int> fd = set.Create(name);
            if (!fd || ::write(*fd, kBytes.data(), kBytes.size()) != static_cast<ssize_t>(kBytes.size())) state.SkipWithError("write");
        }
        if (!set.Commit()) state.SkipWithError("commit");
        ++sets;
        if (!over) {
            state.PauseTiming();
            RemoveSet(folder, base);
            state.ResumeTiming();
        }
    }
    if (over) RemoveSet(folder, "over");
    state.counters["flushes_per_set"] = static_cast<double>(calls.flushes) / static_cast<double>(sets);
    ::close(folder);
}

// Eight new sets prepared and flushed, then named together as the commit
// stage names the sets that wait together: the folder's two flushes serve
// the group.
constexpr int kGroup = 8;
void GroupOfSets(benchmark::State& state) {
    const int folder = OpenFolder();
    CountingCalls calls;
    long round = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<OutputSet>> sets;
        std::vector<OutputSet*> group;
        std::vector<std::string> bases;
        for (int k = 0; k < kGroup; ++k) {
            bases.push_back("group" + std::to_string(round++));
            sets.push_back(std::make_unique<OutputSet>(folder, ExistingOutputs::Fail, InputIdentity{"in/" + bases.back() + ".bmp", {1, 2, 3}},
                                                       bases.back(), Names(bases.back()), &calls));
            for (const std::string& name : Names(bases.back())) {
                const Outcome<int> fd = sets.back()->Create(name);
                if (!fd || ::write(*fd, kBytes.data(), kBytes.size()) != static_cast<ssize_t>(kBytes.size())) state.SkipWithError("write");
            }
            if (const Outcome<bool> prepared = sets.back()->Prepare(); !prepared || !*prepared) state.SkipWithError("prepare");
            group.push_back(sets.back().get());
        }
        for (OutputSet* set : group) {
            if (!set->Flush()) state.SkipWithError("flush");
        }
        for (const Outcome<>& answer : OutputSet::NameTogether(group)) {
            if (!answer) state.SkipWithError("name");
        }
        state.PauseTiming();
        sets.clear();
        for (const std::string& base : bases) RemoveSet(folder, base);
        state.ResumeTiming();
    }
    ::close(folder);
}

void NewSet(benchmark::State& state) { CommitSet(state, ExistingOutputs::Fail, false); }
void ReplacedSet(benchmark::State& state) { CommitSet(state, ExistingOutputs::Replace, true); }

}  // namespace

BENCHMARK(Floor)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.2);
BENCHMARK(NewSet)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.2);
BENCHMARK(ReplacedSet)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.2);
BENCHMARK(GroupOfSets)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("Floor");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Flushes a set takes: %d files, the set record, the intent record and the folder twice.\n", kFiles);
    const double floor = reporter.Best("Floor"), group = reporter.Best("GroupOfSets");
    if (floor > 0 && group > 0) {
        std::printf("A set named in a group of %d: %.2f ms, %.2f x the floor (the folder's flushes shared)\n", kGroup,
                    group / kGroup, group / kGroup / floor);
    }
    return 0;
}
