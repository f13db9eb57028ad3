#include "export_file.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <functional>
#include <new>
#include <vector>

#include "bitmap_reader.h"
#include "document_ui.h"
#include "export_options.h"
#include "histograms.h"
#include "image_surface.h"
#include "output_set.h"
#include "plane_fills.h"

namespace {

// The reader's messages, kept instead of shown.
class MessageCollector : public DocumentUi {
public:
    void ShowMessage(std::string_view text) override {
        if (!messages.empty()) messages += "; ";
        messages += text;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void SetTitle(const std::string&) override {}
    bool ReserveViews(const ImageParams&) override { return true; }
    void ImageLoaded() override {}
    void UpdateAllViews() override {}
    std::string messages;
};

const char* const kPlaneNames[3][3] = {
    {"red", "green", "blue"}, {"hue", "saturation", "value"}, {"cyan", "magenta", "yellow"}};

// Writes what an output holds to `fd`; empty, or what failed.
using Content = std::function<std::string(int fd)>;

// Streams the PNG straight into the file: no copy of it is kept in memory.
std::string WritePng(const QImage& image, int fd) {
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) return file.errorString().toStdString();
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) return writer.errorString().toStdString();
    if (!file.flush()) return file.errorString().toStdString();
    return {};
}

std::string WriteAll(int fd, const std::string& bytes) {
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) || !file.flush()) {
        return file.errorString().toStdString();
    }
    return {};
}

std::string Filled(const ImageParams& image, PlaneFill fill, int fd) {
    QImage plane(image.width, image.height, QImage::Format_RGB32);
    if (plane.isNull()) return "no memory for a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels";
    fill(image, ImageSurface(plane));
    return WritePng(plane, fd);
}

std::string HistogramPlot(const ImageParams& image, int fd) {
    QImage canvas(256, 256, QImage::Format_RGB32);
    RenderHistogramCanvas(image, ImageSurface(canvas));
    return WritePng(canvas, fd);
}

std::string HistogramTable(const ImageParams& image, int fd) {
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
    Content write;
};

std::vector<Output> Outputs(const ImageParams& image, const ExportOptions& options) {
    std::vector<Output> outputs{{"source.png", [&image](int fd) { return Filled(image, FillSourceImage, fd); }}};
    for (const int mode : options.modes) {
        for (const PlanePane pane : {PlanePane::TopRight, PlanePane::BottomLeft, PlanePane::BottomRight}) {
            const PlaneFill fill = PlaneFillFor(mode, pane);
            outputs.push_back({std::string(kPlaneNames[mode - 1][static_cast<int>(pane)]) + ".png",
                               [&image, fill](int fd) { return Filled(image, fill, fd); }});
        }
    }
    if (options.histogram) outputs.push_back({"histogram.png", [&image](int fd) { return HistogramPlot(image, fd); }});
    if (options.csv) outputs.push_back({"histogram.csv", [&image](int fd) { return HistogramTable(image, fd); }});
    return outputs;
}

// Refuses, before anything is read or allocated, what no output can hold.
bool Exportable(const ImageParams& dimensions, std::string& why) {
    if (dimensions.width <= 0 || dimensions.height <= 0) {
        why = "the image has no pixels";
    } else if (dimensions.width > kLongestSide || dimensions.height > kLongestSide) {
        why = "the image is " + std::to_string(dimensions.width) + " x " + std::to_string(dimensions.height) +
              " pixels; a PNG file holds at most " + std::to_string(kLongestSide) + " in each direction";
    }
    return why.empty();
}

}  // namespace

std::string OutputBase(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string ExportFile(const std::string& input, const std::string& base, int folder, const ExportOptions& options) {
    try {
        MessageCollector ui;
        BitmapReader reader(ui);
        ReadImage read;
        std::string refusal;
        if (reader.Read(input, read, [&](const ImageParams& d) { return Exportable(d, refusal); }) != 1) {
            if (!refusal.empty()) return refusal;
            return ui.messages.empty() ? "cannot be opened" : ui.messages;
        }
        ImageParams image = read.params;
        image.loaded = -1;

        const std::vector<Output> outputs = Outputs(image, options);
        if (!options.force) {
            for (const Output& output : outputs) {
                const std::string name = base + '.' + output.suffix;
                if (ExistsInFolder(folder, name)) return name + " exists; --force replaces it";
            }
        }
        OutputSet set(folder, options.force);
        for (const Output& output : outputs) {
            const std::string name = base + '.' + output.suffix;
            const int fd = set.Create(name);
            if (fd < 0) return set.Error();
            if (const std::string error = output.write(fd); !error.empty()) return name + ": " + error;
        }
        return set.Commit();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}
