// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "ui/font_coverage.h"
#include "res/main_menu.h"
#include "ui/resource_text.h"
#include "temp_dir.h"

// Fontconfig reads its configuration once per process, so each case runs this
// program again as a probe under a configuration that offers only some fonts.
// The probe prints the start-up warning and, for every menu title drawn as a
// box, the title and what it lacks.
namespace {

// Shared by main, which looks for it, and the test case, which passes it to the child process.
constexpr char kProbe[] = "--probe";

int Probe(int argc, char** argv) {
    QApplication application(argc, argv);
    // Printed even when there is no warning, so the first line of the output is always this one.
    std::printf("warning: %s\n", MissingFontWarning().toUtf8().constData());
    for (const MenuResource& menu : MainMenuResource()) {
        const QString undrawn = UndrawnCharacters(Text(menu.text), QApplication::font());
        if (!undrawn.isEmpty()) std::printf("boxes: %s %s\n", Text(menu.text).toUtf8().constData(), undrawn.toUtf8().constData());
    }
    return 0;
}

}  // namespace

class FontsTest : public QObject {
    Q_OBJECT
private slots:
    void WarnsOnlyWithoutAJapaneseFont_data();
    void WarnsOnlyWithoutAJapaneseFont();
};

void FontsTest::WarnsOnlyWithoutAJapaneseFont_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("warns");
    QTest::newRow("DejaVu alone") << QStringList{"/usr/share/fonts/truetype/dejavu"} << true;
    QTest::newRow("with IPA Gothic, as the package recommends")
        << QStringList{"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/opentype/ipafont-gothic"} << false;
}

void FontsTest::WarnsOnlyWithoutAJapaneseFont() {
    QFETCH(QStringList, folders);
    QFETCH(bool, warns);
    // Without its folders a case could not show what it claims, so it is skipped rather than
    // failed.
    for (const QString& folder : folders) {
        if (!QFileInfo::exists(folder)) QSKIP(qPrintable(folder + QStringLiteral(" is not installed")));
    }
    // Holds the configuration and the font cache, and lives until the probe has ended.
    TempDir dir;
    const QString conf = QString::fromStdString((dir.path() / "fonts.conf").string());
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Names only the folders of this case and includes no system configuration, so other installed
    // fonts stay out of the probe's sight.
    QByteArray text = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const QString& folder : folders) text += "  <dir>" + folder.toUtf8() + "</dir>\n";
    text += "  <cachedir>" + QFile::encodeName(QString::fromStdString((dir.path() / "cache").string())) + "</cachedir>\n</fontconfig>\n";
    file.write(text);
    // Closing flushes the text to disk before the probe reads it.
    file.close();

    QProcess probe;
    // Starts from the current environment so that the probe keeps whatever else it needs to run,
    // such as library paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), conf);
    // Lets the probe run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbe)});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(out.startsWith(QStringLiteral("warning: ")), qPrintable(out));
    const QString warning = out.section(QLatin1Char('\n'), 0, 0);
    if (warns) {
        QVERIFY2(warning.contains(QStringLiteral("install fonts-noto-cjk")), qPrintable(out));
        // The title is printed as the resource holds it, with its mnemonic still in place.
        QVERIFY2(out.contains(QStringLiteral("boxes: ファイル(&F)")), qPrintable(out));
    } else {
        // Comparing the whole output proves two things at once: the warning is empty and no
        // "boxes:" line follows.
        QCOMPARE(out, QStringLiteral("warning: \n"));
    }
}

int main(int argc, char** argv) {
    // Must come before the test runner, which would not know the argument. Passing a count of 1
    // hides it from the probe's QApplication as well.
    if (argc > 1 && std::strcmp(argv[1], kProbe) == 0) return Probe(1, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    FontsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "fonts_test.moc"
