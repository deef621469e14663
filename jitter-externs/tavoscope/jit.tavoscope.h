#ifndef JIT_TAVOSCOPE_H
#define JIT_TAVOSCOPE_H
/* The Jitter object of the jit.tavoscope external: registers the class
 * "jit_tavoscope" that the Max wrapper puts into its box. */
#include <platform/maxjitter/tav_maxjitter.h>

#ifdef __cplusplus
extern "C" {
#endif

t_jit_err jit_tavoscope_init(void);

#ifdef __cplusplus
}
#endif

#endif
