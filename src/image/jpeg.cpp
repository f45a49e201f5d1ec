/*
 * Decodes a JPEG as its bytes arrive, running libjpeg as a machine that can stop wherever the
 * input runs out. JPEGAddData points the library at the bytes it has not taken yet and calls Run,
 * which steps through the states until a library call suspends, fails or finishes the picture; a
 * later call resumes in the same state. Everything is kept in one JPEGInfo, which the source
 * callbacks reach through client_data. Library errors jump to the latest setjmp, so an entry point
 * must set one before any library call that can fail.
 */
#include "image/jpeg.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "foundation/mempool.h"

namespace {

// A file with several scans goes back from FinishOutput to StartOutput for each further pass;
// other files go straight through. The state moves on only after its library call has succeeded,
// so a suspended call is simply made again.
enum class JPEGState { Header, Start, StartOutput, Rows, FinishOutput, Finish, Finished, Failed };

// The library wakes at most this often, in bytes of new data.
constexpr size_t kWakeBytes = 200;
// A new output pass of a progressive file while scans are still arriving.
constexpr long long kPassIntervalMs = 250;
constexpr int kRowsPerRead = 4;

// pub must stay the first member: the library hands back a pointer to it, and ErrorExit casts that
// to the whole record to find the jump buffer.
struct JPEGError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Plain C data only: the library's errors leave through longjmp.
struct JPEGInfo {
  jpeg_decompress_struct cinfo;
  JPEGError error;
  jpeg_source_mgr source;
  const unsigned char *base;  // the bytes of the current call
  size_t consumed;            // offset of the first byte not yet given to the library
  size_t woken;               // length at the library's last wake-up
  size_t skip_pending;        // bytes the library skipped beyond those it had
  // at_end lets FillInput supply an end marker, eoi_inserted tells JPEGAddData that the source
  // pointer has left the document buffer, and created says that the library has something to
  // destroy.
  bool at_end, eoi_inserted, created, buffered;
  JPEGState state;
  int next_row;
  // 0 until the first pass starts, which PassDue takes as leave to start at once.
  int shown_scan;  // the input scan of the last output pass
  long long last_pass_ms;
  ImageRowsFn rows_ready;
  void *closure;
  Image *image;
};

JPEGInfo *Info(j_decompress_ptr cinfo) { return static_cast<JPEGInfo *>(cinfo->client_data); }

// A steady clock, so setting the system time can neither stall nor hurry the passes.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// libjpeg relies on error_exit not returning, and its default handler ends the process; the jump
// lets the picture fail alone.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JPEGError *>(cinfo->err)->jump, 1);
}

void SourceNothing(j_decompress_ptr) {}

const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

// Called when the library has used up its bytes. FALSE makes it suspend and back up to a point it
// can restart from, so bytes it had only begun to use are offered again. Once the data is complete
// it gets an end marker instead, as often as it asks.
boolean FillInput(j_decompress_ptr cinfo) {
  JPEGInfo *j = Info(cinfo);
  if (!j->at_end) return FALSE;
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndMarker;
  cinfo->src->bytes_in_buffer = 2;
  j->eoi_inserted = true;
  return TRUE;
}

// A skip may reach past the bytes at hand, and the source cannot wait for them here. With 100
// bytes left and a skip of 250, the buffer is emptied and 150 stay pending; JPEGAddData adds them
// to its offset.
void SkipInput(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr *src = cinfo->src;
  const size_t want = static_cast<size_t>(n);
  if (want > src->bytes_in_buffer) {
    Info(cinfo)->skip_pending += want - src->bytes_in_buffer;
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
  } else {
    src->next_input_byte += want;
    src->bytes_in_buffer -= want;
  }
}

// Reads on across scan boundaries until the input runs dry, so a pass starts from the newest scan
// and not just the next one.
void ConsumeInput(JPEGInfo *j) {
  int r;
  do {
    r = jpeg_consume_input(&j->cinfo);
  } while (r != JPEG_SUSPENDED && r != JPEG_REACHED_EOI);
}

// The picture holds only as many rows as one read delivers, because each batch is reported before
// the next overwrites it.
bool MakeImage(JPEGInfo *j) {
  jpeg_decompress_struct &c = j->cinfo;
  const int width = static_cast<int>(c.output_width), height = static_cast<int>(c.output_height);
  if (c.out_color_space == JCS_GRAYSCALE) {
    j->image = ImageNewMapped(width, height, 8, kRowsPerRead);
    if (!j->image) return false;
    j->image->type = ImageType::Grey;
    j->image->colors = 256;
    // The factor 257 reaches the full range: 255 * 257 is 65535.
    for (int i = 0; i < 256; i++)
      j->image->red[i] = j->image->green[i] = j->image->blue[i] = static_cast<uint16_t>(i * 257);
  } else {
    j->image = ImageNewRGB(width, height, kRowsPerRead);
  }
  return j->image != nullptr;
}

bool SupportedColorSpace(const jpeg_decompress_struct &c) {
  return (c.out_color_space == JCS_GRAYSCALE && c.out_color_components == 1) ||
         (c.out_color_space == JCS_RGB && c.out_color_components == 3);
}

// Whether a progressive file should show a new pass now.
bool PassDue(JPEGInfo *j) {
  // With the input complete the pass runs whatever the clock says, since it shows the final
  // picture. Before that, if scan 3 was shown 100 ms ago, scan 4 has to wait, and scan 6 may be
  // the next one drawn.
  if (jpeg_input_complete(&j->cinfo) || j->shown_scan == 0) return true;
  return j->cinfo.input_scan_number > j->shown_scan && NowMs() - j->last_pass_ms >= kPassIntervalMs;
}

// Runs the states until one suspends, fails or the picture is finished.
DecodeStatus Run(JPEGInfo *j) {
  jpeg_decompress_struct &c = j->cinfo;
  for (;;) {
    switch (j->state) {
      case JPEGState::Header:
        if (jpeg_read_header(&c, TRUE) == JPEG_SUSPENDED) return DecodeStatus::More;
        // The settings from here on must come after jpeg_read_header, which puts in its defaults,
        // and before jpeg_start_decompress, which acts on them.
        j->buffered = jpeg_has_multiple_scans(&c);
        c.buffered_image = j->buffered ? TRUE : FALSE;
        c.do_block_smoothing = TRUE;
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
        jpeg_calc_output_dimensions(&c);
        if (!SupportedColorSpace(c)) {
          std::fputs("Unsupported JPEG colorspace\n", stderr);
          return DecodeStatus::Failed;
        }
        // Checked before the library allocates for the picture.
        if (!ImageSizeAllowed(static_cast<int>(c.output_width), static_cast<int>(c.output_height)))
          return DecodeStatus::Failed;
        j->state = JPEGState::Start;
        break;
      case JPEGState::Start:
        if (!jpeg_start_decompress(&c)) return DecodeStatus::More;
        if (!SupportedColorSpace(c) || !MakeImage(j)) return DecodeStatus::Failed;
        j->state = JPEGState::StartOutput;
        break;
      case JPEGState::StartOutput:
        if (j->buffered) {
          ConsumeInput(j);
          if (!PassDue(j)) return DecodeStatus::More;
          if (!jpeg_start_output(&c, c.input_scan_number)) return DecodeStatus::More;
          j->shown_scan = c.input_scan_number;
          j->last_pass_ms = NowMs();
        }
        j->next_row = 0;
        j->state = JPEGState::Rows;
        break;
      case JPEGState::Rows:
        if (j->buffered) ConsumeInput(j);
        while (c.output_scanline < c.output_height) {
          JSAMPROW rows[kRowsPerRead];
          const int left = static_cast<int>(c.output_height - c.output_scanline);
          const int n = left < kRowsPerRead ? left : kRowsPerRead;
          // Up to four consecutive rows land in different slots, so a batch cannot overwrite
          // itself even when an earlier read returned fewer rows: rows 6 to 9 use slots 2, 3, 0
          // and 1.
          for (int i = 0; i < n; i++) rows[i] = ImageRow(j->image, j->next_row + i);
          const int got =
              static_cast<int>(jpeg_read_scanlines(&c, rows, static_cast<JDIMENSION>(n)));
          if (got == 0) return DecodeStatus::More;
          j->rows_ready(j->closure, j->next_row, j->next_row + got - 1);
          j->next_row += got;
        }
        j->state = JPEGState::FinishOutput;
        break;
      case JPEGState::FinishOutput:
        if (j->buffered) {
          if (!jpeg_finish_output(&c)) return DecodeStatus::More;
          // Only a pass that drew the last scan of a complete input may go on to Finish.
          if (!jpeg_input_complete(&c) || c.input_scan_number > c.output_scan_number) {
            j->state = JPEGState::StartOutput;
            break;
          }
        }
        j->state = JPEGState::Finish;
        break;
      case JPEGState::Finish:
        if (!jpeg_finish_decompress(&c)) return DecodeStatus::More;
        j->state = JPEGState::Finished;
        return DecodeStatus::Done;
      case JPEGState::Finished:
        return DecodeStatus::Done;
      case JPEGState::Failed:
        return DecodeStatus::Failed;
    }
  }
}

}  // namespace

static DecodeStatus JPEGAddData(void *state, const unsigned char *bytes, size_t length,
                                bool final) {
  auto *j = static_cast<JPEGInfo *>(state);
  if (j->state == JPEGState::Finished) return DecodeStatus::Done;
  if (j->state == JPEGState::Failed) return DecodeStatus::Failed;
  // A skip can put the offset beyond what has arrived. On the final call it is pulled back to the
  // length, so that the subtraction below gives 0 and does not wrap.
  if (length <= j->consumed) {
    if (!final) return DecodeStatus::More;
    j->consumed = length;
  } else if (!final && length - j->woken < kWakeBytes) {
    // After a wake-up at 400 bytes, a call with 599 waits and one with 600 runs.
    return DecodeStatus::More;
  }
  j->woken = length;
  j->base = bytes;
  j->source.next_input_byte = bytes + j->consumed;
  j->source.bytes_in_buffer = length - j->consumed;
  j->eoi_inserted = false;
  if (final) j->at_end = true;
  // Set again on each call, because a jump buffer is no longer valid once the function that filled
  // it has returned.
  if (setjmp(j->error.jump)) {
    j->state = JPEGState::Failed;
    return DecodeStatus::Failed;
  }
  const DecodeStatus status = Run(j);
  if (status == DecodeStatus::Failed) j->state = JPEGState::Failed;
  // The source pointer now lies in kEndMarker, so its distance from bytes would mean nothing.
  if (j->eoi_inserted) {
    j->consumed = length;
  } else {
    j->consumed = static_cast<size_t>(j->source.next_input_byte - bytes) + j->skip_pending;
    j->skip_pending = 0;
  }
  return status;
}

static void JPEGDestroy(void *state) {
  auto *j = static_cast<JPEGInfo *>(state);
  ImageFree(j->image);
  j->image = nullptr;
  // Destroying can raise a library error too; the record is freed either way.
  if (setjmp(j->error.jump)) {
    std::fputs("jpegDestroy: failed\n", stderr);
  } else if (j->created) {
    jpeg_destroy_decompress(&j->cinfo);
  }
  MemFree(j);
}

static Image *JPEGGetImage(void *state) { return static_cast<JPEGInfo *>(state)->image; }

void JPEGInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots) {
  slots->state = nullptr;
  slots->init = JPEGInit;
  slots->destroy = JPEGDestroy;
  slots->add_data = JPEGAddData;
  slots->get_image = JPEGGetImage;
  auto *j = static_cast<JPEGInfo *>(MemCalloc(1, sizeof(JPEGInfo)));
  if (!j) return;
  j->rows_ready = rows_ready;
  j->closure = closure;
  j->state = JPEGState::Header;
  j->cinfo.err = jpeg_std_error(&j->error.pub);
  j->error.pub.error_exit = ErrorExit;
  // slots->state is still NULL here, so a failure leaves no decoder behind. If creation itself
  // failed, created is false and JPEGDestroy leaves the library's part out.
  if (setjmp(j->error.jump)) {
    JPEGDestroy(j);
    return;
  }
  jpeg_create_decompress(&j->cinfo);
  j->created = true;
  j->cinfo.client_data = j;
  j->source.init_source = SourceNothing;
  j->source.fill_input_buffer = FillInput;
  j->source.skip_input_data = SkipInput;
  j->source.resync_to_restart = jpeg_resync_to_restart;
  j->source.term_source = SourceNothing;
  j->cinfo.src = &j->source;
  slots->state = j;
}
