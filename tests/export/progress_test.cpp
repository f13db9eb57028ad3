// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "export/file/export_file.h"
#include "folder_files.h"
#include "export/run/progress.h"
#include "shown_outcome.h"
#include "temp_dir.h"

namespace {

// What a Progress wrote, through a stream of its own.
class Written {
public:
    Written() : stream_(open_memstream(&text_, &size_)) {}
    ~Written() {
        std::fclose(stream_);
        std::free(text_);
    }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;
    std::FILE* stream() { return stream_; }
    std::string Text() {
        std::fflush(stream_);
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

ExportResult FailedWith(const char* why) {
    ExportResult result;
    result.failure = Said(why);
    return result;
}

}  // namespace

// Without a terminal, a line of how far the run is comes every few seconds
// of the clock, never more often, and with the rate and the time left.
TEST(Progress, LinesForALogEverySoManySeconds) {
    Written out;
    double now = 100;
    Progress progress(10, false, 10, out.stream(), [&] { return now; });
    now += 4;
    progress.Finished(0, "a.bmp", {});
    EXPECT_EQ(out.Text(), "") << "not yet ten seconds";
    now += 6;
    progress.Finished(1, "b.bmp", FailedWith("broken"));
    EXPECT_EQ(out.Text(), "vexlor-export: b.bmp: broken\n"
                          "vexlor-export: 2 of 10 done (1 failed), 12.0 files/min, 40 s left\n");
    now += 9;
    progress.Finished(2, "c.bmp", {});
    EXPECT_EQ(out.Text().find("3 of 10"), std::string::npos) << "nine seconds after the last line";
    now += 101;
    for (const char* input : {"d.bmp", "e.bmp"}) progress.Finished(3, input, {});
    EXPECT_NE(out.Text().find("4 of 10 done (1 failed), 2.0 files/min, 3 min 0 s left\n"), std::string::npos) << out.Text();
    progress.Summary();
    EXPECT_TRUE(out.Text().ends_with("vexlor-export: 4 exported, 0 skipped, 1 failed in 120.00 s\n")) << out.Text();
}

// The rate and the time left are of the files worked on: skipped files,
// which a resumed run passes by the thousand, promise nothing of the rest.
TEST(Progress, SkippedFilesLeaveThePaceAlone) {
    Written out;
    double now = 100;
    Progress progress(10, false, 10, out.stream(), [&] { return now; });
    ExportResult skipped;
    skipped.skipped = true;
    for (int i = 0; i < 4; ++i) progress.Finished(static_cast<std::size_t>(i), "s.bmp", skipped);
    now += 10;
    progress.Finished(4, "a.bmp", {});
    EXPECT_EQ(out.Text(), "vexlor-export: 5 of 10 done (0 failed), 6.0 files/min, 50 s left\n");
}

// --progress 0: nothing but failures and the summary.
TEST(Progress, NoLinesWhenAskedForNone) {
    Written out;
    double now = 0;
    Progress progress(3, false, 0, out.stream(), [&] { return now; });
    for (const char* input : {"a.bmp", "b.bmp"}) {
        now += 60;
        progress.Finished(0, input, {});
    }
    EXPECT_EQ(out.Text(), "");
}

// The failed inputs, as --files-from reads them back: one a line, or
// NUL-ended for names that hold a newline, in the list's order whatever
// order they ended in.
TEST(Progress, FailedInputsListed) {
    Written out;
    Progress progress(3, false, 0, out.stream());
    progress.Finished(0, "ok.bmp", {});
    progress.Finished(2, "new\nline.bmp", FailedWith("broken"));
    progress.Finished(1, "bad one.bmp", FailedWith("broken"));
    EXPECT_EQ(progress.FailedList('\n'), "bad one.bmp\nnew\nline.bmp\n");
    EXPECT_EQ(progress.FailedList('\0'), std::string("bad one.bmp\0new\nline.bmp\0", 25));
}
