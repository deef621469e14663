#ifndef TAV_MAXJITTER_HOST_H
#define TAV_MAXJITTER_HOST_H
/*
 * The host's side of the Max/Jitter stand-in: what the Max application does
 * around an external (loading it, making and freeing object boxes, sending
 * messages) and the matrices and lists Jitter would hand to it.
 */
#include <platform/maxjitter/tav_maxjitter.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the external at path with dlopen, registers the Max class that its
 * `main` sets up under the box name, and returns what `main` returned, or -1
 * when the file or its entry cannot be found (the reason is posted). An
 * external is loaded once; a second load of the same name returns 0. */
long maxjit_host_load(const char *path, const char *box_name);

/* Creates an object box of a loaded class with typed arguments, as when the
 * box text is "box_name args..."; NULL when the class is unknown or its
 * constructor refused. Free it with freeobject. */
t_object *maxjit_host_newobject(const char *box_name, long argc, t_atom *argv);

/* Sends a typed message to a box: the class's own typed messages first,
 * then, for a wrapped Jitter object, its attributes ("index 3"). Returns
 * JIT_ERR_NONE when something took the message. */
t_jit_err maxjit_host_send(t_object *box, const char *message, long argc, t_atom *argv);

/* Asks a box for its inlet (m = 1) or outlet (m = 2) help text. */
void maxjit_host_assist(t_object *box, long m, long a, char *text, size_t text_size);

/* Makes the next `count` Jitter object allocations fail, as when Jitter is
 * out of memory. */
void maxjit_host_fail_allocations(long count);

/* The errors posted so far, newest last (message text only). */
long maxjit_host_error_count(void);
const char *maxjit_host_last_error(void);
void maxjit_host_clear_errors(void);

/* A matrix as Jitter hands it to an operator: the info is copied, the data
 * is the caller's and may be NULL. It answers "lock" (returns the previous
 * state), "getinfo" and "getdata". Free it with jit_object_free. */
void *maxjit_host_matrix_new(const t_jit_matrix_info *info, void *data);
long maxjit_host_matrix_lockstate(void *matrix);
/* Fills a matrix info of the given type with dense strides. */
void maxjit_host_matrix_info(t_jit_matrix_info *info, const char *type, long planecount, long dimcount,
                             const long *dim);

/* A list of objects answering "getindex" (NULL past its end). The objects
 * stay the caller's. Free the list with jit_object_free. */
void *maxjit_host_list_new(long count, void **objects);

void atom_setlong(t_atom *a, long value);
void atom_setfloat(t_atom *a, float value);
void atom_setsym(t_atom *a, t_symbol *value);

#ifdef __cplusplus
}
#endif

#endif
