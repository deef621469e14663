#ifndef TAV_MAXJITTER_H
#define TAV_MAXJITTER_H
/*
 * A small stand-in for the Max/Jitter programming interface, holding only
 * what the jit.tavoscope external calls, so the external builds and runs on
 * Linux under a test host. It is a shared library: the host program and
 * every external it loads must see one registry of classes and symbols.
 *
 * Conventions of this stand-in:
 *   - `long` is the C long of the platform.
 *   - A `method` is a generic function pointer; each entry is cast back to
 *     the one signature its role has before it is called:
 *       Max constructor (A_GIMME)   void *(t_symbol *s, long argc, t_atom *argv)
 *       Max/Jitter destructor       void (void *x)
 *       Jitter constructor          void *(void)
 *       Jitter message (A_CANT)     void *(void *x, void *a, void *b)
 *       Max "assist" (A_CANT)       void (void *x, void *b, long m, long a, char *s)
 *   - jit_object_method passes exactly two pointer-sized arguments; numbers
 *     travel cast to void *, and unused ones are NULL.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*method)(void);

typedef struct symbol {
  const char *s_name;
  void *s_thing;
} t_symbol;

/* Argument types of class and message declarations. */
enum { A_NOTHING = 0, A_LONG = 1, A_FLOAT = 2, A_SYM = 3, A_GIMME = 8, A_CANT = 9 };

typedef struct atom {
  short a_type;
  union {
    long w_long;
    float w_float;
    t_symbol *w_sym;
  } a_w;
} t_atom;

struct maxjit_class;
typedef struct maxjit_class t_class;

/* The header every Max and Jitter object starts with. */
typedef struct object {
  t_class *o_class;
  unsigned long o_magic;
} t_object;

typedef long t_jit_err;

#define JIT_FOURCC(a, b, c, d)                                                                  \
  ((long)(((unsigned long)(a) << 24) | ((unsigned long)(b) << 16) | ((unsigned long)(c) << 8) | \
          (unsigned long)(d)))

#define JIT_ERR_NONE 0L
#define JIT_ERR_GENERIC JIT_FOURCC('E', 'R', 'O', 'R')
#define JIT_ERR_INVALID_PTR JIT_FOURCC('I', 'N', 'V', 'P')
#define JIT_ERR_INVALID_INPUT JIT_FOURCC('I', 'N', 'V', 'I')
#define JIT_ERR_MISMATCH_TYPE JIT_FOURCC('M', 'S', 'T', 'P')
#define JIT_ERR_MISMATCH_PLANE JIT_FOURCC('M', 'S', 'P', 'L')
#define JIT_ERR_MISMATCH_DIM JIT_FOURCC('M', 'S', 'D', 'M')
#define JIT_ERR_OUT_OF_BOUNDS JIT_FOURCC('O', 'B', 'N', 'D')

/* Attribute flags: when a get or a set runs relative to the scheduler. The
 * stand-in has no scheduler, so both run at once; the flags are kept. */
#define JIT_ATTR_GET_DEFER_LOW 0x00000002L
#define JIT_ATTR_SET_USURP_LOW 0x00200000L

#define JIT_MATRIX_MAX_DIMCOUNT 32

typedef struct jit_matrix_info {
  long size;      /* bytes of data */
  t_symbol *type; /* "char", "long", "float32" or "float64" */
  long flags;
  long dimcount;
  long dim[JIT_MATRIX_MAX_DIMCOUNT];
  long dimstride[JIT_MATRIX_MAX_DIMCOUNT]; /* bytes from one index to the next */
  long planecount;
} t_jit_matrix_info;

/* Symbols and errors. */
t_symbol *gensym(const char *name);
/* Posts an error to the Max window (standard error here). */
void jit_object_error(t_object *x, const char *format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Jitter classes and objects. */
void *jit_class_new(const char *name, method newfn, method freefn, long size, ...);
t_jit_err jit_class_addmethod(void *c, method m, const char *name, ...);
t_jit_err jit_class_addadornment(void *c, t_object *adornment);
t_jit_err jit_class_addattr(void *c, t_object *attr);
t_jit_err jit_class_register(void *c);
void *jit_class_findbyname(t_symbol *name);
void *jit_object_alloc(void *c);
void *jit_object_new(t_symbol *classname);
void jit_object_free(void *x);
void *jit_object_method(void *x, t_symbol *s, void *a, void *b);

/* Matrix operators: the adornment that describes inputs and outputs. */
void *jit_mop_new(long inputcount, long outputcount);
t_jit_err jit_mop_single_type(void *mop, t_symbol *type);
t_jit_err jit_mop_single_planecount(void *mop, long planecount);

/* Attributes stored at an offset in the object. Only offset storage exists
 * here: a custom getter or setter is refused (the result is NULL). */
void *jit_attr_offset_new(const char *name, t_symbol *type, long flags, method getter, method setter,
                          long offset);
t_jit_err jit_attr_addfilterset_clip(void *attr, double min, double max, long usemin, long usemax);
t_jit_err jit_attr_setlong(void *x, t_symbol *name, long value);
long jit_attr_getlong(void *x, t_symbol *name);
t_jit_err jit_attr_setatoms(void *x, t_symbol *name, long argc, t_atom *argv);

/* Max classes and the wrapping of a Jitter object in a Max object. */
void setup(t_class **ident, method makefun, method freefun, short size, method menufun, short type, ...);
void addmess(method f, const char *name, ...);
void freeobject(t_object *x);
void *max_jit_classex_setup(long obex_offset);
t_jit_err max_jit_classex_mop_wrap(void *mclass, void *jclass, long flags);
t_jit_err max_jit_classex_standard_wrap(void *mclass, void *jclass, long flags);
void *max_jit_obex_new(t_class *mc, t_symbol *classname);
void max_jit_obex_free(void *x);
void *max_jit_obex_jitob_get(void *x);
t_jit_err max_jit_obex_jitob_set(void *x, void *jitob);
t_jit_err max_jit_mop_setup_simple(void *x, void *o, long argc, t_atom *argv);
void max_jit_mop_free(void *x);
void max_jit_mop_assist(void *x, void *b, long m, long a, char *s);
t_jit_err max_jit_attr_args(void *x, short argc, t_atom *argv);

#define calcoffset(type, field) ((long)offsetof(type, field))

#ifdef __cplusplus
}
#endif

#endif
