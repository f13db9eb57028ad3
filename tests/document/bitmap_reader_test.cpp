// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "bmp_builder.h"
#include "document/record/image_params.h"
#include "document/messages.h"
#include "recording_ui.h"
#include "run_program.h"
#include "temp_dir.h"
#include "document/vexlor_doc.h"
#include "named_cases.h"

namespace {

using named_cases::PrintTo;

using testbmp::BmpOptions;
using testbmp::ExpectedPixels;
using testbmp::MakeBmp;
using testbmp::MakeHeaders;
using testbmp::Sized;

// The image's bytes, row by row as the record gives them.
std::vector<std::uint8_t> PixelBytes(const ImageParams& p) {
    // Rows are fetched through Row() and not by walking the pixel buffer, because a short file's
    // missing rows are not in that buffer and must still come out as zeros. Filler never appears,
    // since rowBytes counts pixel bytes only.
    std::vector<std::uint8_t> bytes;
    for (std::int32_t y = 0; y < p.height; ++y) bytes.insert(bytes.end(), p.Row(y), p.Row(y) + p.rowBytes);
    return bytes;
}

class BitmapReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingUi ui;
    // The document is built on ui, so it must stay declared after it: members are constructed in
    // this order and destroyed in reverse.
    CVexlorDoc doc{ui};
};

TEST_F(BitmapReaderTest, StartsEmpty) {
    EXPECT_EQ(doc.ImageRecord().pixels, nullptr);
    EXPECT_EQ(doc.ImageRecord().loaded, 0);
}

// Files the reader accepts, read into rows top first with no filler.
struct ReadCase {
    const char* name;
    BmpOptions options;
};


// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReadsImage : public BitmapReaderTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadsImage, BufferHoldsRowsTopFirst) {
    const BmpOptions& o = GetParam().options;
    const std::string path = dir.Write("image.bmp", MakeBmp(o));

    ASSERT_EQ(doc.ReadBitmapFile(path), 1);

    // A negative height means the file stores its rows top first. The record always gives the
    // positive count, and m_height below keeps the sign.
    const int rows = std::abs(o.height);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.waitCursors, 1) << "the wait cursor is on while the file is read";
    EXPECT_EQ(ui.waitDepth, 0) << "and off when the read returns";
    EXPECT_EQ(doc.ImageRecord().width, o.width);
    EXPECT_EQ(doc.ImageRecord().height, rows);
    EXPECT_EQ(doc.ImageRecord().bytesPerPixel, 3);
    // Rows are packed in memory: a width of 5 gives 15 bytes here, although the file pads that row
    // to 16.
    EXPECT_EQ(doc.ImageRecord().rowBytes, o.width * 3);
    EXPECT_EQ(doc.ImageRecord().size, o.width * rows * 3);
    EXPECT_EQ(doc.ImageRecord().loaded, 0) << "marking the image loaded is the load sequence's work";
    // This holds for the cases with zero width or height too: an image without pixels is still a
    // successful read with a buffer pointer.
    ASSERT_NE(doc.ImageRecord().pixels, nullptr);
    // The same expected bytes serve both row orders, because the sign of the height has been
    // dropped; a reader that failed to flip bottom-up rows would fail here.
    EXPECT_EQ(PixelBytes(doc.ImageRecord()), ExpectedPixels(o.width, rows));
    EXPECT_EQ(doc.m_height, o.height);
    EXPECT_EQ(doc.m_rowCount, rows);
}

// The widths vary the filler: 8 pixels are 24 bytes and need none, 5 need 1 byte, 7 need 3. With a
// 124-byte info header the rows start at 14 + 124 = 138, which is the usual 54 plus the gap of 84.
// Odd compression and plane values are accepted as they stand. A row of 400001 pixels takes
// 1200003 bytes, padded to 1200004, while rows of 701 pixels take 2104 bytes each.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadsImage,
    ::testing::Values(
        ReadCase{"five_by_two", Sized(5, 2)},
        ReadCase{"one_pixel", Sized(1, 1)},
        ReadCase{"width_multiple_of_four", Sized(8, 3)},
        ReadCase{"top_down", Sized(5, -3)},
        ReadCase{"header_longer_than_40_bytes", Sized(7, 4, [](BmpOptions& o) { o.infoSize = 124; o.gapBytes = 84; })},
        ReadCase{"colour_table_before_rows", Sized(3, 3, [](BmpOptions& o) { o.gapBytes = 1024; })},
        ReadCase{"compression_declared", Sized(5, 2, [](BmpOptions& o) { o.compression = 3; })},
        ReadCase{"planes_zero", Sized(5, 2, [](BmpOptions& o) { o.planes = 0; })},
        ReadCase{"many_rows_per_span", Sized(701, 900)},
        ReadCase{"top_down_many_rows_per_span", Sized(701, -900)},
        ReadCase{"rows_wider_than_a_span", Sized(400001, 3)},
        ReadCase{"width_zero", Sized(0, 4)},
        ReadCase{"height_zero", Sized(6, 0)}),
    named_cases::Name());

TEST_F(BitmapReaderTest, FiveByTwoKeepsHeaderValuesAndRowOffsets) {
    ASSERT_EQ(doc.ReadBitmapFile(dir.Write("a.bmp", MakeBmp(Sized(5, 2)))), 1);
    // The 14-byte file header plus the 40-byte info header.
    EXPECT_EQ(doc.m_dataOffset, 54);
    EXPECT_EQ(doc.m_width, 5);
    EXPECT_EQ(doc.m_rowPixels, 5);
    // The row's 15 pixel bytes rounded up to a multiple of 4; rowBytes and size below leave this
    // filler out, hence 15 and 30.
    EXPECT_EQ(doc.m_stride, 16);
    EXPECT_EQ(doc.m_rowOffset, 54) << "the file's first row is the image's last, read last";
    EXPECT_EQ(doc.ImageRecord().rowBytes, 15);
    EXPECT_EQ(doc.ImageRecord().size, 30);
    EXPECT_EQ(doc.m_fileHeader.bytes[0], 'B');
    EXPECT_EQ(doc.m_infoHeader.biBitCount(), 24);

    ASSERT_EQ(doc.ReadBitmapFile(dir.Write("b.bmp", MakeBmp(Sized(5, -2)))), 1);
    // The second file row starts one stride after the first: 54 + 16 = 70.
    EXPECT_EQ(doc.m_rowOffset, 70) << "top-down files end with their last file row";
}

// Short files are read as far as they go; what they do not supply is black,
// and rows wholly beyond the end are not in the buffer at all.
struct ShortCase {
    const char* name;
    bool topDown;
    std::size_t keepBytes;  // of the 54 + 2 * 16 byte file of a 5 x 2 image
    // A half-open range in image rows, top first, whichever way the file stores them. Equal values
    // mean that the file supplied no row at all.
    std::int32_t firstRow, endRow;  // the rows the record says are the file's
};

class ShortFile : public BitmapReaderTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortFile, MissingBytesAreZero) {
    const ShortCase& c = GetParam();
    std::vector<std::uint8_t> bytes = MakeBmp(Sized(5, c.topDown ? -2 : 2));
    std::vector<std::uint8_t> expected = ExpectedPixels(5, 2);
    // File row 0 (offset 54) is image row 1 bottom-up, row 0 top-down.
    std::int64_t missing = 0;
    // Only the 15 pixel bytes of each row are visited, so a lost filler byte is never counted.
    // With 60 bytes kept, the first file row keeps 6 and lacks 9, and the second lacks all 15,
    // which makes 24 missing.
    for (std::size_t i = 0; i < 15; ++i) {
        if (54 + i >= c.keepBytes) expected[(c.topDown ? 0 : 15) + i] = 0, ++missing;
        if (70 + i >= c.keepBytes) expected[(c.topDown ? 15 : 0) + i] = 0, ++missing;
    }
    bytes.resize(c.keepBytes);
    const std::string path = dir.Write("short.bmp", bytes);

    ASSERT_EQ(doc.ReadBitmapFile(path), 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(PixelBytes(doc.ImageRecord()), expected);
    EXPECT_EQ(doc.ImageRecord().firstRow, c.firstRow);
    // The record's endRow may lie beyond the height, so it is capped at the image's 2 rows before
    // the comparison.
    EXPECT_EQ(std::min(doc.ImageRecord().endRow, 2), c.endRow);
    // The reader says how many pixel bytes the file lacked (the filler is not counted).
    const ReadResult read = BitmapReader().Read(path);
    // Must stop the test on failure, since the next line dereferences the image.
    ASSERT_TRUE(read.image);
    EXPECT_EQ(read.image->missingBytes, missing);
}

// A row counts as the file's as soon as one of its bytes is there: 60 bytes reach 6 bytes into the
// first file row, so bottom-up image row 1 is present and the range is 1 to 2. At 70 bytes that
// row and its filler are complete but the next has not begun, so the range stays the same. At 77
// the second row has 7 bytes and both rows count.
INSTANTIATE_TEST_SUITE_P(Truncations, ShortFile,
                         ::testing::Values(ShortCase{"ends_after_headers", false, 54, 2, 2},
                                           ShortCase{"ends_inside_first_row", false, 60, 1, 2},
                                           ShortCase{"ends_in_first_row_filler", false, 70, 1, 2},
                                           ShortCase{"ends_inside_last_row", false, 77, 0, 2},
                                           ShortCase{"top_down_ends_after_headers", true, 54, 0, 0},
                                           ShortCase{"top_down_ends_inside_first_row", true, 60, 0, 1},
                                           ShortCase{"top_down_ends_inside_last_row", true, 77, 0, 2}),
                         named_cases::Name());

// Files refused with a message. Each is read after a good image, which must
// survive untouched: record, buffer address and contents.
struct RejectCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ReadError error;
};


// Pads the given start with 0x20 up to the length, so a case can fix both the signature and the
// exact point where the file ends.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> head, std::size_t length) {
    std::vector<std::uint8_t> out(head);
    out.resize(length, 0x20);
    return out;
}

// Builds headers without pixel data, since some of the declared sizes run to gigabytes. The tweak
// is a plain function pointer, so the lambdas passed here cannot capture anything.
std::vector<std::uint8_t> Headers(std::int32_t w, std::int32_t h, void (*tweak)(BmpOptions&) = nullptr) {
    return MakeHeaders(Sized(w, h, tweak));
}

class RejectsFile : public BitmapReaderTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectsFile, ShowsItsMessageAndKeepsThePreviousImage) {
    ASSERT_EQ(doc.ReadBitmapFile(dir.Write("good.bmp", MakeBmp(Sized(4, 3)))), 1);
    // This copies the record but not the pixels it points to, so their bytes are saved separately
    // on the next line.
    const ImageParams before = doc.ImageRecord();
    const std::vector<std::uint8_t> pixelsBefore = PixelBytes(doc.ImageRecord());

    EXPECT_EQ(doc.ReadBitmapFile(dir.Write("bad.bmp", GetParam().bytes)), 0);

    // Exactly one message, the one for this error; a second one would fail the comparison as well.
    EXPECT_EQ(ui.messages, std::vector<std::string>{ReadErrorMessage(GetParam().error)});
    EXPECT_EQ(ui.waitDepth, 0);
    // The wait cursor must be taken down before the message appears, not merely by the time the
    // read returns.
    EXPECT_EQ(ui.messagesUnderWaitCursor, 0);
    // The comparison includes the pixel address, so even a new buffer with equal contents fails.
    EXPECT_EQ(std::memcmp(&before, &doc.ImageRecord(), sizeof before), 0);
    EXPECT_EQ(PixelBytes(doc.ImageRecord()), pixelsBefore);
}

// The cases also fix the order of the checks: 20 bytes with a wrong signature report the
// signature, and only with a right one the short info header. A negative width gives kOutOfMemory
// even where the size would be huge. 50000 by 50000 needs 7500000000 bytes, beyond 32 bits. A
// height of minus 2^31 is refused even at width 0, as its positive value does not fit 32 signed
// bits. Offset 0x7FFFFFF0 plus one stride of 16 is exactly 2^31. In the last case the size fits,
// but 100000000 + 699999 * 3000 = 2199997000 does not.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RejectsFile,
    ::testing::Values(
        RejectCase{"empty_file", {}, ReadError::kFileTooShort},
        RejectCase{"ten_bytes", Bytes({'B', 'M'}, 10), ReadError::kFileTooShort},
        RejectCase{"twenty_bytes_not_b", Bytes({'X', 'M'}, 20), ReadError::kNotB},
        RejectCase{"twenty_bytes_b_not_m", Bytes({'B', 'X'}, 20), ReadError::kNotM},
        RejectCase{"twenty_bytes_bm", Bytes({'B', 'M'}, 20), ReadError::kInfoTooShort},
        RejectCase{"text_file", Bytes({'h', 'e', 'l', 'l', 'o'}, 200), ReadError::kNotB},
        RejectCase{"eight_bit", MakeBmp(Sized(4, 4, [](BmpOptions& o) { o.bitCount = 8; })), ReadError::kBitCount},
        RejectCase{"thirty_two_bit", MakeBmp(Sized(4, 4, [](BmpOptions& o) { o.bitCount = 32; })), ReadError::kBitCount},
        RejectCase{"negative_width", Headers(-5, 2), ReadError::kOutOfMemory},
        RejectCase{"size_beyond_32_bits", Headers(50000, 50000), ReadError::kImageTooLarge},
        RejectCase{"width_near_2_to_the_31", Headers(0x7FFFFFFF, 1), ReadError::kImageTooLarge},
        RejectCase{"both_near_2_to_the_31", Headers(0x7FFFFFFF, std::numeric_limits<std::int32_t>::min()),
                   ReadError::kImageTooLarge},
        RejectCase{"both_near_2_to_the_31_top_down", Headers(0x7FFFFFFF, -0x7FFFFFFF), ReadError::kImageTooLarge},
        RejectCase{"negative_width_near_2_to_the_31", Headers(std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFF),
                   ReadError::kOutOfMemory},
        RejectCase{"height_of_minus_2_to_the_31", Headers(0, std::numeric_limits<std::int32_t>::min()),
                   ReadError::kImageTooLarge},
        RejectCase{"offset_beyond_2_to_the_31", Headers(5, 2, [](BmpOptions& o) { o.offBits = 0x80000000LL; }),
                   ReadError::kRowOffset},
        RejectCase{"last_row_beyond_2_to_the_31", Headers(5, 2, [](BmpOptions& o) { o.offBits = 0x7FFFFFF0LL; }),
                   ReadError::kRowOffset},
        RejectCase{"rows_beyond_2_to_the_31", Headers(1000, 700000, [](BmpOptions& o) { o.offBits = 100000000; }),
                   ReadError::kRowOffset}),
    named_cases::Name());

// Paths that cannot be opened as a file are passed over without a word.
TEST_F(BitmapReaderTest, UnopenablePathsAreSilent) {
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The directory needs more than a failed open to be caught, since POSIX lets a directory be
    // opened for reading.
    const std::string cases[] = {(dir / "missing.bmp").string(), dir.path().string(), (dir / "pipe").string(), ""};
    for (const std::string& path : cases) {
        EXPECT_EQ(doc.ReadBitmapFile(path), 0) << path;
    }
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(BitmapReaderTest, UnreadableFileIsSilent) {
    const std::string path = dir.Write("locked.bmp", MakeBmp(Sized(2, 2)));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Another user must be able to pass through the directory; otherwise the read would fail there
    // and say nothing about the file's own mode.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // only the file is shut
    // Mode 0 does not stop root, so the check runs as an unprivileged user; the result and the
    // silence are joined into the one condition the helper takes.
    EXPECT_TRUE(HoldsForAnUnprivilegedUser([&] { return doc.ReadBitmapFile(path) == 0 && ui.messages.empty(); }));
}

TEST_F(BitmapReaderTest, SecondLoadReplacesTheFirst) {
    ASSERT_EQ(doc.ReadBitmapFile(dir.Write("a.bmp", MakeBmp(Sized(3, 3)))), 1);
    // The second image differs in width, height and colour and is smaller, 18 bytes after 27, so
    // anything left of the first would show.
    ASSERT_EQ(doc.ReadBitmapFile(dir.Write("b.bmp", MakeBmp(Sized(6, 1), testbmp::Solid({1, 2, 3})))), 1);
    EXPECT_EQ(doc.ImageRecord().width, 6);
    EXPECT_EQ(doc.ImageRecord().height, 1);
    EXPECT_EQ(PixelBytes(doc.ImageRecord()), ExpectedPixels(6, 1, testbmp::Solid({1, 2, 3})));
}

// A copy of the image keeps its pixels whatever the document does next:
// another read, or its own end.
TEST(DocumentLifetime, ACopyOfTheImageOutlivesTheDocumentsBuffer) {
    TempDir dir;
    RecordingUi ui;
    // Declared outside the block so that it is still there when the document has been destroyed.
    SharedImage kept;
    {
        CVexlorDoc doc(ui);
        ASSERT_EQ(doc.ReadBitmapFile(dir.Write("a.bmp", MakeBmp(Sized(2, 2)))), 1);
        // Taken before the second read, which replaces the document's image; the copy must go on
        // holding the first one's buffer.
        kept = doc.Image();
        ASSERT_EQ(doc.ReadBitmapFile(dir.Write("b.bmp", MakeBmp(Sized(3, 1)))), 1);
    }
    // The record's raw pointer is the very buffer the owner holds, so the pixels stay valid for as
    // long as this copy keeps its owner.
    EXPECT_EQ(kept.params.pixels, kept.owner.get());
    EXPECT_EQ(PixelBytes(kept.params), ExpectedPixels(2, 2));
}

}  // namespace
