// SPDX-License-Identifier: MIT
// The cluster test's files:
//   cluster_files make DIR COUNT WIDTH HEIGHT [bmp]   COUNT pictures below DIR/a and DIR/b:
//                                               BMP, PNG, JPEG and TIFF in turn, or BMP alone
//   cluster_files compare OUT REFERENCE        whether OUT holds what REFERENCE holds
// A picture's files compare by their pixels where their bytes differ (a run
// may write a picture's bytes otherwise, never its pixels), a set record by
// its input and outputs (not their times), any other file by its bytes; OUT
// holds nothing else, no hidden file included.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "folder_files.h"
#include "picture_writers.h"

namespace {

namespace fs = std::filesystem;

// A set record without the times: its input's name and its outputs' names.
std::string RecordNames(const fs::path& path) {
    std::ifstream in(path);
    std::string kept, line;
    while (std::getline(in, line)) {
        if (line.rfind("input ", 0) == 0 || line.rfind("output ", 0) == 0) {
            // "KIND SIZE TIME NAME": the input keeps its size, the outputs
            // only their names.
            const std::size_t size = line.find(' '), time = line.find(' ', size + 1), name = line.find(' ', time + 1);
            kept += line.substr(0, size) + (line[0] == 'i' ? line.substr(size, time - size) : "") + line.substr(name) + "\n";
        } else {
            kept += line + "\n";
        }
    }
    return kept;
}

std::set<fs::path> Files(const fs::path& root) {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root));
    }
    return files;
}

int Compare(const fs::path& out, const fs::path& reference) {
    int wrong = 0;
    const std::set<fs::path> have = Files(out), want = Files(reference);
    for (const fs::path& name : have) {
        if (!want.count(name)) {
            std::printf("%s: not in %s\n", name.c_str(), reference.c_str());
            ++wrong;
        }
    }
    for (const fs::path& name : want) {
        bool same = have.count(name) > 0;
        if (same && name.extension() == ".png") {
            // The same bytes are the same pixels; only files that differ are decoded.
            if (ReadFile(out / name) == ReadFile(reference / name)) continue;
            const PngPicture a = ReadPng(out / name);
            same = a.width > 0 && a == ReadPng(reference / name);
        } else if (same && name.string().ends_with(".set.txt")) {
            same = RecordNames(out / name) == RecordNames(reference / name);
        } else if (same) {
            same = ReadFile(out / name) == ReadFile(reference / name);
        }
        if (!same) {
            std::printf("%s: %s\n", name.c_str(), have.count(name) ? "differs" : "missing");
            ++wrong;
        }
    }
    std::printf("%zu files compared, %d wrong\n", want.size(), wrong);
    return wrong == 0 ? 0 : 1;
}

int Make(const fs::path& dir, int count, int width, int height, bool bmpAlone) {
    for (int i = 0; i < count; ++i) {
        static const char* const kExtensions[] = {"bmp", "png", "jpg", "tif"};
        const char* extension = bmpAlone ? "bmp" : kExtensions[i % 4];
        const fs::path path = dir / (i % 2 ? "a" : "b") / ("scan_" + std::to_string(i) + "." + extension);
        fs::create_directories(path.parent_path());
        testbmp::WriteFile(path, testpictures::MakePicture(extension, width, height,
                                                           [i](int x, int y) { return testbmp::Pattern(x + 7 * i, y + i); }));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 5 || (args.size() == 6 && args[5] == "bmp")) && args[0] == "make") {
        return Make(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), std::atoi(args[4].c_str()), args.size() == 6);
    }
    if (args.size() == 3 && args[0] == "compare") return Compare(args[1], args[2]);
    std::fputs("usage: cluster_files make DIR COUNT WIDTH HEIGHT [bmp] | compare OUT REFERENCE\n", stderr);
    return 2;
}
