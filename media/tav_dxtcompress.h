#pragma once
// Real-time DXT compressor for frames that go into the frame cache and for
// large still pictures. Endpoints come from the inset bounding box of each
// 4x4 block and palette indices from a few integer comparisons, so a 1080p
// frame compresses in a few milliseconds; 1, 2 or 4 worker threads compress
// horizontal bands of the picture side by side. The workers are kept between
// calls (media/tav_dxtworkers.h); the function may be called from any number
// of threads at once.
#include <cstdint>

// Compression types of dxt_compress_image.
enum : int {
  dxt_type_dxt1 = 1,        // DXT1, alpha ignored
  dxt_type_dxt5 = 2,        // DXT5 with the input's alpha
  dxt_type_ycocg_dxt5 = 3,  // Co in red, Cg in green, Y in the alpha block
};

// Compresses 32-bit pixels (byte 0 red, 1 green, 2 blue, 3 alpha), rows of
// 4 x (width & ~3) bytes one after another, into 4x4 blocks in row-major
// block order. Width and height are used rounded down to multiples of 4.
// The output needs width x height / 2 bytes for DXT1 and width x height
// bytes for the other types (rounded dimensions). thread_count should be 1, 2
// or 4; another count is reported on stderr and rounded toward zero to an
// even number, below 1 nothing is compressed. Returns the bytes written (0
// for an unknown type, and the output is untouched).
int dxt_compress_image(const uint8_t* pixels, uint8_t* output, int width, int height, int type,
                       int thread_count);

// Scheduling priority of the worker threads on wxThread's scale 0..100
// (default 10: below normal, so compression never competes with the frame
// loop). Process-wide; the benchmark raises it to 50 to measure raw scaling.
void dxt_set_worker_priority(int priority);
int dxt_worker_priority();

// One stripe of a picture, compressed on the calling thread by the
// functions below.
struct t_dxtjob {
  int width = 0;          // rounded width in pixels
  int stripe_height = 0;  // rows, a multiple of 4
  int result = 0;         // bytes written
  const uint8_t* input = nullptr;
  uint8_t* output = nullptr;
};

using dxt_job_function = void (*)(t_dxtjob*);

// The stripe compressors, for a single stripe.
void dxt_compress_stripe_dxt1(t_dxtjob* job);
void dxt_compress_stripe_dxt5(t_dxtjob* job);
void dxt_compress_stripe_ycocg(t_dxtjob* job);
