// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "bmp_builder.h"
#include "document/record/image_params.h"
#include "document/messages.h"
#include "recording_ui.h"
#include "temp_dir.h"
#include "document/vexlor_doc.h"
#include "named_cases.h"

namespace {

using named_cases::PrintTo;

// Runs the document's load path against real files in a temporary folder and checks what the user
// interface was told. Each test writes its inputs through the fixture, calls the document, then
// compares the recorded events, messages and image record. Single loads return 1 or 0, while drops
// are judged by their messages and by which file was announced. The recording interface is
// declared before the document because the document is constructed from it.
class LoadSequenceTest : public ::testing::Test {
protected:
    std::string Good(const std::string& name, int width = 3) {
        return dir.Write(name, testbmp::MakeBmp(testbmp::Sized(width, 2)));
    }
    std::string Text(const std::string& name) {
        return dir.Write(name, std::vector<std::uint8_t>(40, 'x'));
    }

    TempDir dir;
    RecordingUi ui;
    CVexlorDoc doc{ui};
};

TEST_F(LoadSequenceTest, LoadMarksLoadedAndTellsTheWindowOnce) {
    const std::string path = Good("a.bmp");
    EXPECT_EQ(doc.LoadBitmapFile(path), 1);
    // The loaded flag is -1 once an image is in place, unlike the return value of 1.
    EXPECT_EQ(doc.ImageRecord().loaded, -1);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"image loaded " + path}));
    EXPECT_EQ(ui.waitCursors, 1);
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(LoadSequenceTest, RefusedFileChangesNothing) {
    ASSERT_EQ(doc.LoadBitmapFile(Good("a.bmp")), 1);
    // Without this, the event from the first load would still be there and the emptiness check
    // below would fail.
    ui.events.clear();
    EXPECT_EQ(doc.LoadBitmapFile(Text("b.txt")), 0);
    EXPECT_TRUE(ui.events.empty());
    EXPECT_EQ(doc.ImageRecord().loaded, -1);
    EXPECT_EQ(doc.ImageRecord().width, 3);
}

TEST_F(LoadSequenceTest, PathIsOpenedAsItIs) {
    // Non-ASCII and shell-special characters: the path names a file, nothing runs.
    const std::string name = "画像 $(touch pwned) `touch pwned`; 'q' \"d\" *?.bmp";
    const std::string path = Good(name);
    EXPECT_EQ(doc.LoadBitmapFile(path), 1);
    EXPECT_EQ(ui.events.front(), "image loaded " + path);
    // A shell would create the file in its working directory, so both the temporary folder and the
    // test's own directory are checked.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Drops: the paths are tried in order until one loads.
struct DropCase {
    const char* name;
    std::vector<const char*> files;  // "good", "text", "folder" or "missing"
    // One entry for each refused text file, in drop order; folders and missing paths add none.
    std::vector<std::string> messages;
    const char* loaded;  // the file whose title results, or nullptr
};


class DropTest : public LoadSequenceTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, TriesEachPathUntilOneLoads) {
    std::vector<std::string> paths;
    int n = 0;
    // The copy into a std::string makes the comparisons below compare text, not pointers.
    for (const std::string kind : GetParam().files) {
        // The number is the position in the drop, counted over all kinds: text, good, good gives
        // text0, good1, good2. Because n is raised here, good1.bmp is then written 2 wide, and no
        // width is ever 0.
        const std::string name = kind + std::to_string(n++);
        if (kind == "good") paths.push_back(Good(name + ".bmp", n));
        if (kind == "text") paths.push_back(Text(name + ".txt"));
        if (kind == "folder") {
            std::filesystem::create_directory(dir / name);
            paths.push_back((dir / name).string());
        }
        if (kind == "missing") paths.push_back((dir / name).string());
    }
    OpenDroppedFiles(doc, paths);
    EXPECT_EQ(ui.messages, GetParam().messages);
    if (GetParam().loaded) {
        ASSERT_FALSE(ui.events.empty());
        // Comparing the whole list also proves that later paths were left alone: after good1.bmp
        // loads, good2.bmp must add no second event.
        EXPECT_EQ(ui.events, std::vector<std::string>{"image loaded " + (dir / GetParam().loaded).string()});
    } else {
        EXPECT_TRUE(ui.events.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTest,
    ::testing::Values(DropCase{"text_then_two_bitmaps", {"text", "good", "good"}, {ReadErrorMessage(ReadError::kNotB)}, "good1.bmp"},
                      DropCase{"three_refusals_in_turn", {"text", "text", "text"},
                               {ReadErrorMessage(ReadError::kNotB), ReadErrorMessage(ReadError::kNotB), ReadErrorMessage(ReadError::kNotB)}, nullptr},
                      DropCase{"folder_and_missing_passed_over", {"folder", "missing", "good"}, {}, "good2.bmp"},
                      DropCase{"nothing_dropped", {}, {}, nullptr}),
    named_cases::Name());

}  // namespace
