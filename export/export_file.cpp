#include "export_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <functional>
#include <vector>

#include "bitmap_reader.h"
#include "document_ui.h"
#include "export_options.h"
#include "histograms.h"
#include "image_surface.h"
#include "plane_fills.h"
#include "resource_text.h"
#include "whole_file.h"

namespace {

// The reader's messages, kept instead of shown.
class MessageCollector : public DocumentUi {
public:
    void ShowMessage(std::string_view text) override { messages << Text(text); }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void SetTitle(const std::string&) override {}
    void ImageLoaded() override {}
    void UpdateAllViews() override {}
    QStringList messages;
};

const char* const kPlaneNames[3][3] = {
    {"red", "green", "blue"}, {"hue", "saturation", "value"}, {"cyan", "magenta", "yellow"}};

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray Filled(const ImageParams& image, PlaneFill fill) {
    QImage plane(image.width, image.height, QImage::Format_RGB32);
    fill(image, ImageSurface(plane));
    return Png(plane);
}

QByteArray HistogramPlot(const ImageParams& image) {
    QImage canvas(256, 256, QImage::Format_RGB32);
    RenderHistogramCanvas(image, ImageSurface(canvas));
    return Png(canvas);
}

QByteArray HistogramTable(const ImageParams& image) {
    const ImageHistograms h = CountHistograms(image);
    QByteArray csv = "value,blue,green,red,brightness\n";
    for (int k = 0; k < 256; ++k) {
        csv += QByteArray::number(k) + ',' + QByteArray::number(h.blue[k]) + ',' + QByteArray::number(h.green[k]) + ',' +
               QByteArray::number(h.red[k]) + ',' + QByteArray::number(h.brightness[k]) + '\n';
    }
    return csv;
}

struct Output {
    QString name;
    std::function<QByteArray()> bytes;
};

}  // namespace

QString ExportFile(const QString& input, const ExportOptions& options) {
    MessageCollector ui;
    BitmapReader reader(ui);
    ReadImage read;
    if (reader.Read(QFile::encodeName(input).toStdString(), read) != 1) {
        return ui.messages.isEmpty() ? QStringLiteral("cannot be opened") : ui.messages.join(QStringLiteral("; "));
    }
    ImageParams image = read.params;
    image.loaded = -1;
    if (image.width <= 0 || image.height <= 0) return QStringLiteral("the image has no pixels");

    // Output names come from the input's name alone, so they stay in the output folder.
    const QString base = QFileInfo(input).completeBaseName();
    std::vector<Output> outputs{{QStringLiteral("source.png"), [&] { return Filled(image, FillSourceImage); }}};
    for (const int mode : options.modes) {
        for (const PlanePane pane : {PlanePane::TopRight, PlanePane::BottomLeft, PlanePane::BottomRight}) {
            const PlaneFill fill = PlaneFillFor(mode, pane);
            outputs.push_back({QString::fromLatin1(kPlaneNames[mode - 1][static_cast<int>(pane)]) + QStringLiteral(".png"),
                               [&image, fill] { return Filled(image, fill); }});
        }
    }
    if (options.histogram) outputs.push_back({QStringLiteral("histogram.png"), [&] { return HistogramPlot(image); }});
    if (options.csv) outputs.push_back({QStringLiteral("histogram.csv"), [&] { return HistogramTable(image); }});

    const QDir folder(options.outputDir);
    if (!options.force) {
        for (const Output& output : outputs) {
            const QString path = folder.filePath(base + QLatin1Char('.') + output.name);
            if (QFileInfo::exists(path)) return QStringLiteral("%1 exists; --force replaces it").arg(path);
        }
    }
    for (const Output& output : outputs) {
        const QString path = folder.filePath(base + QLatin1Char('.') + output.name);
        const QByteArray bytes = output.bytes();
        if (bytes.isEmpty()) return QStringLiteral("%1: could not be encoded").arg(path);
        const QString error = WriteWholeFile(path, bytes, options.force);
        if (!error.isEmpty()) return QStringLiteral("%1: %2").arg(path, error);
    }
    return {};
}
