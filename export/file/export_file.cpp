// SPDX-License-Identifier: MIT
#include "file/export_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "file/counted_read.h"
#include "file/export_options.h"
#include "file/memory_budget.h"
#include "inputs/input_image.h"
#include "outputs/export_stats.h"
#include "analysis/histograms.h"
#include "sets/output_names.h"
#include "sets/output_set.h"
#include "analysis/color_models.h"
#include "outputs/output_kinds.h"
#include "outputs/png_file.h"
#include "analysis/work_pool.h"
#include "write_all.h"

namespace {

// What the outputs of one file are written from: the image and, when an
// output needs them, its numbers, counted once.
struct Source {
    ImageParams image;
    ImageNumbers numbers;
    const InputImage* read;  // what the image was read from
    WorkPool* pool;  // where a large output's bands are compressed
    int threads;     // at most this many at once
};

// A pane's pixels as the PNG writer asks for them: its fill run a piece at a time.
PiecePainter PaneOf(const ImageParams& image, PlaneFill fill) {
    return [&image, fill](std::int32_t x, std::int32_t y, const PixelSurface& piece) {
        fill(SubImage(image, x, y, piece.width, piece.height), piece);
    };
}

// A pane as a PNG, bands on the pool.
Outcome<> WritePlane(const Source& source, PlaneFill fill, const PngLayout& layout, int compression, int fd) {
    const ImageParams& image = source.image;
    return WritePngFile(fd, image.width, image.height, layout, compression, PaneOf(image, fill), source.pool, source.threads);
}

Outcome<> WriteHistogramPlot(const ImageHistograms& counts, int compression, int fd) {
    std::vector<std::uint32_t> canvas(256 * 256);
    DrawHistogramCanvas(&counts, {canvas.data(), 256, 256, 256 * 4});
    return WritePngFile(fd, 256, 256, PngLayout{}, compression, [&](std::int32_t x, std::int32_t y, const PixelSurface& piece) {
        for (std::int32_t r = 0; r < piece.height; ++r) {
            std::memcpy(piece.Row(r), canvas.data() + (y + r) * 256 + x, static_cast<std::size_t>(piece.width) * 4);
        }
    });
}

Outcome<> WriteHistogramTable(const ImageHistograms& h, int fd) {
    std::string csv = "value,blue,green,red,brightness\n";
    for (int k = 0; k < 256; ++k) {
        csv += std::to_string(k) + ',' + std::to_string(h.blue[k]) + ',' + std::to_string(h.green[k]) + ',' +
               std::to_string(h.red[k]) + ',' + std::to_string(h.brightness[k]) + '\n';
    }
    return WriteAll(fd, csv.data(), csv.size());
}

struct Output {
    std::string suffix;
    std::function<Outcome<>(const Source& source, int fd)> write;
    NumbersNeeded needs;
    // A plane that shows one of the image's channels: planes that show the
    // same one are written together (WriteChannelPlanes).
    const ColorPlane* channel = nullptr;
};

// Planes that show one channel of the image (red in RGB, cyan in CMY) hold
// the same bytes but for their palettes: they are painted, filtered and
// compressed once, into each file. `task`: their indices in `outputs`.
void WriteChannelPlanes(const Source& source, const std::vector<Output>& outputs, const std::vector<std::size_t>& task,
                        const std::vector<int>& files, int compression, std::vector<Outcome<>>& written) {
    std::vector<PngLayout> layouts;
    for (const std::size_t i : task) layouts.push_back(LayoutOf(outputs[i].channel->colours));
    std::vector<PngTarget> targets;
    for (std::size_t k = 0; k < task.size(); ++k) targets.push_back({files[task[k]], &layouts[k]});
    const ImageParams& image = source.image;
    std::vector<Outcome<>> outcomes = WritePngFiles(targets, image.width, image.height, compression,
                                                    PaneOf(image, outputs[task.front()].channel->fill), source.pool, source.threads);
    for (std::size_t k = 0; k < task.size(); ++k) written[task[k]] = std::move(outcomes[k]);
}

// The outputs' writing, a task each, but for the planes of one channel,
// which share theirs: each task lists its outputs' indices.
std::vector<std::vector<std::size_t>> WritingTasks(const std::vector<Output>& outputs) {
    std::vector<std::vector<std::size_t>> tasks;
    std::map<int, std::size_t> channels;  // a channel's byte -> its task
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (const ColorPlane* channel = outputs[i].channel) {
            const auto [task, added] = channels.try_emplace(channel->colours.shift, tasks.size());
            if (!added) {
                tasks[task->second].push_back(i);
                continue;
            }
        }
        tasks.push_back({i});
    }
    return tasks;
}

// The outputs `options` ask for, in the table's order, each with what makes it.
std::vector<Output> Outputs(const ExportOptions& options, const std::string& input) {
    const int level = options.compression;
    std::vector<Output> outputs;
    for (const OutputKindRow& row : kOutputKinds) {
        const std::string suffix(row.suffix);
        switch (row.kind) {
            case OutputKind::kSource:
                if (!options.pictures) break;
                outputs.push_back({suffix,
                                   [level](const Source& source, int fd) {
                                       return WritePlane(source, FillSourceImage, PngLayout{}, level, fd);
                                   },
                                   row.numbers});
                break;
            case OutputKind::kPlane:
                for (const ColorMode mode : options.modes) {
                    for (const ColorPlane& plane : FindColorModel(mode)->planes) {
                        const PngLayout layout = LayoutOf(plane.colours);
                        outputs.push_back({PlaneSuffix(plane.stem),
                                           [&plane, layout, level](const Source& source, int fd) {
                                               return WritePlane(source, plane.fill, layout, level, fd);
                                           },
                                           row.numbers, plane.colours.imageByte ? &plane : nullptr});
                    }
                }
                break;
            case OutputKind::kHistogramPlot:
                if (!options.histogram) break;
                outputs.push_back(
                    {suffix, [level](const Source& source, int fd) { return WriteHistogramPlot(source.numbers.counts, level, fd); }, row.numbers});
                break;
            case OutputKind::kHistogramTable:
                if (!options.csv) break;
                outputs.push_back({suffix, [](const Source& source, int fd) { return WriteHistogramTable(source.numbers.counts, fd); }, row.numbers});
                break;
            case OutputKind::kStatistics:
                if (!options.stats) break;
                outputs.push_back({suffix,
                                   [input](const Source& source, int fd) {
                                       const std::string json = StatsJson(input, source.image, source.numbers, *source.read);
                                       return WriteAll(fd, json.data(), json.size());
                                   },
                                   row.numbers});
                break;
        }
    }
    return outputs;
}

// Why no output can hold an image of these dimensions, found before anything
// is read or allocated; empty when they can.
std::string Unexportable(const ImageParams& dimensions) {
    // A negative width goes on to the allocation, which refuses it with the
    // window's own text.
    if (dimensions.width == 0 || dimensions.height == 0) return "the image has no pixels";
    if (dimensions.width > kLongestSide || dimensions.height > kLongestSide) {
        return "the image is " + std::to_string(dimensions.width) + " x " + std::to_string(dimensions.height) +
               " pixels; a PNG file holds at most " + std::to_string(kLongestSide) + " in each direction";
    }
    return {};
}

// What one file's outputs hold beside their band memory: histograms,
// statistics, a plot's canvas.
constexpr std::int64_t kOutputBaseBytes = std::int64_t{4} << 20;

ExportResult Failed(Failure why) {
    ExportResult result;
    result.failure = std::move(why);
    return result;
}

}  // namespace

std::size_t FilesPerSet(const ExportOptions& options) { return Outputs(options, {}).size() + 2; }

std::string OutputBase(const std::string& input, bool keepExtension) {
    const std::size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (!keepExtension && dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

ExportResult ExportFile(const std::string& input, const std::string& base, int folder, const ExportOptions& options,
                        WorkPool& pool, MemoryBudget* budget, int threads, const StageReport& stage) {
    const auto report = [&](const std::string& what) {
        if (stage) stage(what);
    };
    try {
        // Which outputs to write, decided from the folder's set record
        // before the input is read: all of them, those this input's set
        // lacks, or none.
        const ExistingOutputs existing = options.force          ? ExistingOutputs::Replace
                                         : options.skipExisting ? ExistingOutputs::Keep
                                                                : ExistingOutputs::Fail;
        std::vector<Output> every = Outputs(options, input);
        std::vector<std::string> names;
        for (const Output& output : every) names.push_back(base + '.' + output.suffix);
        names.push_back(RecordName(base));
        FolderCalls calls;
        if (Outcome<> fit = CheckOutputNames(calls, folder, names); !fit) return Failed(fit.Why());
        names.pop_back();
        const Outcome<InputIdentity> identity = IdentifyInput(input);
        if (!identity) return Failed(identity.Why());
        // Made before the decision, so that it knows the set that --force
        // replaces from one another run names meanwhile.
        auto set = std::make_unique<OutputSet>(folder, existing, *identity, base, names);
        const SetDecision decision = set->Decide();
        if (decision.kind == SetDecision::Kind::Refused) return Failed(decision.why);
        ExportResult result;
        if (decision.kind == SetDecision::Kind::Present) {
            result.skipped = true;
            return result;
        }
        std::vector<Output> outputs;
        for (Output& output : every) {
            const std::string name = base + '.' + output.suffix;
            if (std::find(decision.write.begin(), decision.write.end(), name) != decision.write.end()) {
                outputs.push_back(std::move(output));
            }
        }

        report("reading");
        // Held until the pixels are freed: declared before them.
        MemoryBudget::Reservation memory;
        InputRules rules{Unexportable, options.strict, options.lenient, {}};
        if (budget) {
            rules.reserve = [&](const ImageParams& dimensions, std::int64_t decoderBytes) -> Outcome<> {
                // A negative size is the allocation's to refuse, in the window's words.
                if (dimensions.size < 0 || dimensions.width < 0) return {};
                // Up to `threads` outputs at once, each with its band slots.
                const std::int64_t outputs =
                    kOutputBaseBytes + (options.pictures ? PngWorkingBytes(dimensions.width, options.compression, threads) * threads : 0);
                Outcome<MemoryBudget::Reservation> reserved =
                    budget->Reserve(dimensions.size + decoderBytes + outputs);
                if (!reserved) return reserved.Why();
                memory = std::move(*reserved);
                return {};
            };
        }
        NumbersNeeded needed;
        for (const Output& output : outputs) {
            needed.counts |= output.needs.counts;
            needed.planes |= output.needs.planes;
        }
        CountedRead counted = ReadAndCount(input, rules, needed, pool, threads);
        const InputImage& read = *counted.read;
        if (!read.image) return Failed(read.image.Why());
        result.warning = read.warning;
        set->Warn(result.warning);
        const Source source{read.image->params, std::move(counted.numbers), &read, &pool, threads};

        std::vector<int> files;
        for (const Output& output : outputs) {
            const Outcome<int> file = set->Create(base + '.' + output.suffix);
            if (!file) return Failed(file.Why());
            files.push_back(*file);
        }
        // The tasks are independent: up to `threads` take them in turn.
        const std::vector<std::vector<std::size_t>> tasks = WritingTasks(outputs);
        std::vector<Outcome<>> written(outputs.size());
        pool.Run(
            tasks.size(),
            [&](std::size_t t) {
                const std::vector<std::size_t>& task = tasks[t];
                const std::size_t first = task.front();
                report(outputs[first].suffix);
                try {
                    if (task.size() > 1) {
                        WriteChannelPlanes(source, outputs, task, files, options.compression, written);
                    } else {
                        written[first] = outputs[first].write(source, files[first]);
                    }
                } catch (const std::bad_alloc&) {
                    for (const std::size_t i : task) written[i] = OutOfMemory();
                }
                for (const std::size_t i : task) {
                    if (written[i]) set->Written(files[i]);
                }
            },
            threads);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (!written[i]) return Failed(About(base + '.' + outputs[i].suffix, written[i].Why()));
        }
        result.set = std::move(set);
        return result;
    } catch (const std::bad_alloc&) {
        return Failed(OutOfMemory());
    } catch (const std::exception& e) {
        return Failed(Said(e.what()));
    }
}
