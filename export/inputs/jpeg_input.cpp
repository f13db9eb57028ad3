// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo, a few rows at a time into the image. The
// accurate integer IDCT, fancy upsampling and block smoothing are set here,
// so that the pixels never depend on the library's defaults; EXIF
// orientation is not applied.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "inputs/decoders.h"
#include "inputs/image_builder.h"

namespace {

// The most scans a progressive file may have, as djpeg's -maxscans: each
// scan costs a pass over the file's coefficients, so a file of thousands of
// tiny scans costs minutes of CPU whatever its size. Encoders write 10 or so.
constexpr int kMostScans = 1000;

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
    bool stopOnWarning = true;
    bool tooManyScans = false;
    char firstWarning[JMSG_LENGTH_MAX] = {};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is the library's warning that the data is corrupt or cut short.
void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (errors->stopOnWarning) OnError(info);
    if (errors->firstWarning[0] == '\0') (*info->err->format_message)(info, errors->firstWarning);
}

std::string Words(const char* message) { return std::string("libjpeg-turbo: ") + message; }

// Called by the library as it reads; stops a file past kMostScans scans.
void CountScans(j_common_ptr info) {
    if (!info->is_decompressor || reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMostScans) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->tooManyScans = true;
    std::longjmp(errors->jump, 1);
}

// The file read through its own descriptor, as libjpeg's stdio source does
// but without a second descriptor: at the end, a warning and a fake end of
// image, so that a cut file decodes as far as it goes.
struct FileSource {
    jpeg_source_mgr library;
    int fd;
    JOCTET buffer[1 << 16];
};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

boolean FillBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<FileSource*>(info->src);
    ssize_t got;
    do {
        got = ::read(source->fd, source->buffer, sizeof source->buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->library.next_input_byte = source->buffer;
    source->library.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void SkipBytes(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<FileSource*>(info->src);
    while (count > static_cast<long>(source->library.bytes_in_buffer)) {
        count -= static_cast<long>(source->library.bytes_in_buffer);
        FillBuffer(info);
    }
    if (count > 0) {
        source->library.next_input_byte += count;
        source->library.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

// Every C++ object lives in the caller: a longjmp back here skips nothing
// that needs destroying.
enum class Stage { kHeader, kRefused, kDecoding, kDone };
Stage Decode(jpeg_decompress_struct& info, ErrorManager& errors, ImageBuilder& image, std::int64_t fileBytes,
             std::string& refusal) {
    volatile Stage stage = Stage::kHeader;
    if (setjmp(errors.jump) != 0) return stage == Stage::kHeader ? Stage::kRefused : stage;
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        refusal = "a CMYK JPEG: its colours are not read (convert it to RGB first)";
        return Stage::kRefused;
    }
    // A progressive file's coefficients are taken, and cleared, for the whole
    // image before its first scan is read; its first scan codes every block
    // of every component in a bit at least, so a file shorter than that is
    // cut short, and a tiny one must not cost the memory of its declaration.
    std::int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += std::int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    const bool progressive = jpeg_has_multiple_scans(&info);
    if (progressive) {
        if (fileBytes < blocks / 8) {
            refusal = "the file is cut short: its progressive image needs " + std::to_string(blocks / 8) +
                      " bytes at least, and it has " + std::to_string(fileBytes);
            return Stage::kRefused;
        }
    }
    // The library's working memory: a progressive file's coefficients
    // (DCTSIZE2 of them a block, 2 bytes each), and rows of every component
    // for upsampling.
    const std::int64_t coefficients = progressive ? blocks * DCTSIZE2 * std::int64_t{sizeof(JCOEF)} : 0;
    const std::int64_t working = kDecoderBaseBytes + coefficients + std::int64_t{info.image_width} * info.num_components * 64;
    if (Outcome<> room = image.Allocate(info.image_width, info.image_height, working); !room) {
        refusal = Text(room.Why());
        return Stage::kRefused;
    }
    image.StoresBits(info.data_precision, info.num_components == 1);
    // Beyond it the library refuses (no backing store) instead of taking more.
    info.mem->max_memory_to_use = static_cast<long>(working);
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    info.out_color_space = JCS_EXT_BGR;
    stage = Stage::kDecoding;
    jpeg_start_decompress(&info);
    JSAMPROW rows[16];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const int count = static_cast<int>(std::min<JDIMENSION>(16, info.output_height - first));
        for (int i = 0; i < count; ++i) rows[i] = image.Row(first + static_cast<JDIMENSION>(i));
        jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
        image.RowsDecoded(info.output_scanline);
    }
    jpeg_finish_decompress(&info);
    return Stage::kDone;
}

}  // namespace

InputImage DecodeJpeg(int fd, const InputRules& rules) {
    ErrorManager errors;
    errors.stopOnWarning = !rules.lenient;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = OnError;
    errors.library.emit_message = OnMessage;
    jpeg_create_decompress(&info);
    FileSource source{};
    source.fd = fd;
    source.library.init_source = StartSource;
    source.library.fill_input_buffer = FillBuffer;
    source.library.skip_input_data = SkipBytes;
    source.library.resync_to_restart = jpeg_resync_to_restart;
    source.library.term_source = EndSource;
    info.src = &source.library;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = CountScans;
    info.progress = &progress;
    ImageBuilder image(rules);
    std::string refusal;
    struct stat st {};
    const std::int64_t fileBytes = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    const Stage stage = Decode(info, errors, image, fileBytes, refusal);
    jpeg_destroy_decompress(&info);
    if (errors.tooManyScans) {
        return Refused("more than " + std::to_string(kMostScans) +
                       " progressive scans, which no encoder writes and which would take minutes to decode");
    }
    switch (stage) {
        case Stage::kHeader:
        case Stage::kRefused:
            if (!refusal.empty()) return Refused(std::move(refusal));
            return Refused("not a JPEG file it can read (" + Words(errors.message) + ")");
        case Stage::kDecoding: return image.Damaged(Words(errors.message));
        case Stage::kDone: break;
    }
    // The library went on past the damage: what follows is its own filling
    // (grey where the file was cut).
    if (errors.firstWarning[0] != '\0') return image.Damaged(Words(errors.firstWarning), "the rest as libjpeg-turbo filled it");
    return image.Finished();
}
