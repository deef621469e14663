/* The Max side of jit.tavoscope: the box that wraps the Jitter object, and
 * the entry point Max calls when it loads the external. */
#include <jitter-externs/tavoscope/jit.tavoscope.h>

typedef struct _max_jit_tavoscope {
  t_object ob;
  void *obex;
} t_max_jit_tavoscope;

static t_class *max_jit_tavoscope_class;

static void *max_jit_tavoscope_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_max_jit_tavoscope *x = max_jit_obex_new(max_jit_tavoscope_class, gensym("jit_tavoscope"));
  if (!x) return NULL;
  void *o = jit_object_new(gensym("jit_tavoscope"));
  if (o) {
    max_jit_mop_setup_simple(x, o, argc, argv);
    /* Attribute arguments typed into the box ("@index 2") pick the slot. */
    max_jit_attr_args(x, (short)(argc > 32767 ? 32767 : argc), argv);
  } else {
    jit_object_error((t_object *)x, "jit.tavoscope: could not allocate object");
    freeobject((t_object *)x);
    x = NULL;
  }
  return x;
}

static void max_jit_tavoscope_free(t_max_jit_tavoscope *x) {
  max_jit_mop_free(x);
  jit_object_free(max_jit_obex_jitob_get(x));
  max_jit_obex_free(x);
}

__attribute__((visibility("default"))) int main(void) {
  jit_tavoscope_init();
  setup(&max_jit_tavoscope_class, (method)max_jit_tavoscope_new, (method)max_jit_tavoscope_free,
        (short)sizeof(t_max_jit_tavoscope), 0L, A_GIMME, 0);
  void *p = max_jit_classex_setup(calcoffset(t_max_jit_tavoscope, obex));
  void *q = jit_class_findbyname(gensym("jit_tavoscope"));
  max_jit_classex_mop_wrap(p, q, 0);
  max_jit_classex_standard_wrap(p, q, 0);
  addmess((method)max_jit_mop_assist, "assist", A_CANT, 0);
  return 0;
}
