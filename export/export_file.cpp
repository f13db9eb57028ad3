/*
 * Turns one BMP file into a set of PNG, CSV and JSON outputs. ExportFile first settles which
 * outputs are wanted and not barred by existing files, then reads the image once, creates the
 * output files, fills them from one or more threads and commits the set as the last step. Each
 * output is a suffix paired with a function that writes the shared image to a descriptor, so a new
 * kind of output is added as an entry in that list. Failures travel as text, where an empty string
 * means success.
 */
#include "export_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bitmap_reader.h"
#include "export_options.h"
#include "export_stats.h"
#include "histograms.h"
#include "output_set.h"
#include "plane_fills.h"
#include "png_file.h"

namespace {

// Returns an empty string on success, otherwise the system's reason. write may take only part of
// the bytes, so `done` moves on by what was taken.
std::string WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A count of 0 sets no errno, so it is reported as EIO instead of being retried without
        // end.
        if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// A pane as a PNG: its fill run a band of rows at a time.
std::string WritePlane(const ImageParams& image, PlaneFill fill, const PngLayout& layout, int compression, int fd) {
    return WritePngFile(fd, image.width, image.height, layout, compression, [&](std::int32_t first, const PixelSurface& band) {
        ImageParams rows = image;
        rows.pixels += static_cast<std::ptrdiff_t>(first) * image.rowBytes;
        rows.height = band.height;
        fill(rows, band);
    });
}

// The plot is drawn whole at 256 x 256 with 4 bytes a pixel, and the bands the PNG writer asks for
// are then copied out of it; row `y` of a band is canvas row `first + y`.
std::string WriteHistogramPlot(const ImageParams& image, int compression, int fd) {
    std::vector<std::uint32_t> canvas(256 * 256);
    RenderHistogramCanvas(image, {canvas.data(), 256, 256, 256 * 4});
    return WritePngFile(fd, 256, 256, PngLayout{}, compression, [&](std::int32_t first, const PixelSurface& band) {
        for (std::int32_t y = 0; y < band.height; ++y) {
            std::memcpy(band.Row(y), canvas.data() + (first + y) * 256, 256 * 4);
        }
    });
}

std::string WriteHistogramTable(const ImageParams& image, int fd) {
    const ImageHistograms h = CountHistograms(image);
    std::string csv = "value,blue,green,red,brightness\n";
    for (int k = 0; k < 256; ++k) {
        csv += std::to_string(k) + ',' + std::to_string(h.blue[k]) + ',' + std::to_string(h.green[k]) + ',' +
               std::to_string(h.red[k]) + ',' + std::to_string(h.brightness[k]) + '\n';
    }
    return WriteAll(fd, csv);
}

struct Output {
    std::string suffix;
    // Gives an empty string on success, else the reason. It may run on a helper thread at the same
    // time as other outputs, so it must not change anything they share.
    std::function<std::string(const ImageParams& image, int fd)> write;
};

// Each plane with the smallest PNG colour type that holds it exactly.
struct Plane {
    const char* name;
    PlaneFill fill;
    PngLayout layout;
};

// The table is static because the lambdas made in Outputs keep references to its entries after
// this call returns. The index is the mode's value less 1, so the enumerators must run from 1 to 3
// in the order of the rows: RGB, HSV, CMY.
const Plane* PlanesOf(ColorMode mode) {
    static const Plane planes[3][3] = {
        {{"red", FillRedPlane, PaletteLayout(0x000000, 16)},
         {"green", FillGreenPlane, PaletteLayout(0x000000, 8)},
         {"blue", FillBluePlane, PaletteLayout(0x000000, 0)}},
        {{"hue", FillHuePlane, PngLayout{}},
         {"saturation", FillSaturationPlane, PaletteLayout(0x000000, 16)},
         {"value", FillValuePlane, GreyLayout()}},
        {{"cyan", FillCyanPlane, PaletteLayout(0x00ffff, 16)},
         {"magenta", FillMagentaPlane, PaletteLayout(0xff00ff, 8)},
         {"yellow", FillYellowPlane, PaletteLayout(0xffff00, 0)}},
    };
    return planes[static_cast<int>(mode) - 1];
}

std::vector<Output> Outputs(const ExportOptions& options, const std::string& input) {
    const int level = options.compression;
    std::vector<Output> outputs{{"source.png", [level](const ImageParams& image, int fd) {
                                     return WritePlane(image, FillSourceImage, PngLayout{}, level, fd);
                                 }}};
    for (const ColorMode mode : options.modes) {
        for (int i = 0; i < 3; ++i) {
            const Plane& plane = PlanesOf(mode)[i];
            outputs.push_back({std::string(plane.name) + ".png", [&plane, level](const ImageParams& image, int fd) {
                                   return WritePlane(image, plane.fill, plane.layout, level, fd);
                               }});
        }
    }
    if (options.histogram) {
        outputs.push_back({"histogram.png", [level](const ImageParams& image, int fd) { return WriteHistogramPlot(image, level, fd); }});
    }
    if (options.csv) outputs.push_back({"histogram.csv", WriteHistogramTable});
    if (options.stats) {
        outputs.push_back({"stats.json", [input](const ImageParams& image, int fd) { return WriteAll(fd, StatsJson(input, image)); }});
    }
    return outputs;
}

// Why no output can hold an image of these dimensions, found before anything
// is read or allocated; empty when they can.
std::string Unexportable(const ImageParams& dimensions) {
    if (dimensions.width <= 0 || dimensions.height <= 0) return "the image has no pixels";
    if (dimensions.width > kLongestSide || dimensions.height > kLongestSide) {
        return "the image is " + std::to_string(dimensions.width) + " x " + std::to_string(dimensions.height) +
               " pixels; a PNG file holds at most " + std::to_string(kLongestSide) + " in each direction";
    }
    return {};
}

ExportResult Failed(std::string why) {
    ExportResult result;
    result.error = std::move(why);
    return result;
}

}  // namespace

std::string OutputBase(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot in first place is part of the name: "/a/photo.old.bmp" gives "photo.old", while ".bmp"
    // stays as it is.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

ExportResult ExportFile(const std::string& input, const std::string& base, int folder, const ExportOptions& options,
                        int threads, const StageReport& stage) {
    const auto report = [&](const std::string& what) {
        if (stage) stage(what);
    };
    try {
        // Which outputs to write: all of them, or with --skip-existing those
        // not there yet; without --force an existing one fails the file.
        std::vector<Output> outputs;
        for (Output& output : Outputs(options, input)) {
            const std::string name = base + '.' + output.suffix;
            if (ExistsInFolder(folder, name)) {
                if (options.skipExisting) continue;
                if (!options.force) return Failed(name + " exists; --force replaces it, --skip-existing keeps it");
            }
            outputs.push_back(std::move(output));
        }
        ExportResult result;
        if (outputs.empty()) {
            result.skipped = true;
            return result;
        }

        report("reading");
        ReadResult read = BitmapReader().Read(input, Unexportable);
        if (!read.image) return Failed(read.rejection.empty() ? "cannot be opened" : read.rejection);
        if (read.image->missingBytes > 0) {
            result.warning = "the file ends " + std::to_string(read.image->missingBytes) +
                             " pixel bytes short of its last row; they read as black";
            // Comes before the output set exists, so a strict failure has created no file.
            if (options.strict) return Failed(result.warning);
        }
        ImageParams image = read.image->params;
        image.loaded = -1;

        OutputSet set(folder, options.force);
        std::vector<int> files;
        // The files are all created before the first is written, so one that cannot be made stops
        // the export ahead of the encoding work.
        for (const Output& output : outputs) {
            files.push_back(set.Create(base + '.' + output.suffix));
            if (files.back() < 0) return Failed(set.Error());
        }
        // The outputs are independent: `threads` take them in turn.
        std::vector<std::string> errors(outputs.size());
        // The threads share this counter, and its atomic increment hands each index to one thread
        // only. That is why `errors` needs no lock: no two threads touch the same slot.
        std::atomic<std::size_t> next{0};
        const auto write = [&] {
            for (std::size_t i = next++; i < outputs.size(); i = next++) {
                // Called from whichever thread took the output, so `stage` must bear being called
                // from several at once.
                report(outputs[i].suffix);
                try {
                    errors[i] = outputs[i].write(image, files[i]);
                } catch (const std::bad_alloc&) {
                    // An exception that leaves a thread's function ends the whole process, so
                    // running out of memory becomes this output's error text here.
                    errors[i] = "out of memory";
                }
            }
        };
        std::vector<std::thread> helpers;
        // Starts at 1 because the calling thread works too: 8 threads and 4 outputs give 3
        // helpers, and a single thread gives none.
        for (int t = 1; t < std::min<int>(threads, static_cast<int>(outputs.size())); ++t) helpers.emplace_back(write);
        write();
        for (std::thread& helper : helpers) helper.join();
        // `errors` is read only after the joins. The first failure in list order is reported, and
        // returning here skips Commit.
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (!errors[i].empty()) return Failed(base + '.' + outputs[i].suffix + ": " + errors[i]);
        }
        report("naming");
        result.error = set.Commit();
        return result;
    } catch (const std::bad_alloc&) {
        return Failed("out of memory");
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
}
