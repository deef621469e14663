// Offset attributes with their clip filter, and the matrix-operator adornment.
#include <platform/maxjitter/tav_maxjitter_internal.h>

#include <cmath>
#include <cstdlib>

namespace {

// Builds the two records that describe a Jitter class: attributes, which map a name to a long at a
// byte offset inside an object, and the operator adornment, which holds input and output counts, a
// type and a plane count. Both come zeroed from jit_object_alloc and pass to a class through
// jit_class_addattr and jit_class_addadornment. The setters find the attribute through the
// object's class, check that the long fits in the object, then store the clipped value.
maxjit_class* attr_class() {
  static maxjit_class* c = maxjit::builtin_class("jit_attr_offset", sizeof(maxjit_attr), nullptr, {});
  return c;
}

// Built once, on first use, and kept by keep_class. The class never enters the by-name table, so
// jit_class_findbyname does not see it through this path.
maxjit_class* mop_class() {
  static maxjit_class* c = maxjit::builtin_class("jit_mop", sizeof(maxjit_mop), nullptr, {});
  return c;
}

maxjit_attr* attr_of(void* x, t_symbol* name) {
  auto* ob = static_cast<t_object*>(x);
  if (!ob || ob->o_magic != maxjit::object_magic || !name) return nullptr;
  return maxjit::find_attr(ob->o_class, name);
}

// The maximum is applied last, so it wins if the bounds cross. The cast drops the fraction: with
// bounds 0 and 10, 12.7 gives 10 and 3.9 gives 3.
long clipped(const maxjit_attr* attr, double value) {
  // NaN fails every comparison below and would reach the cast, where the result is undefined.
  if (std::isnan(value)) value = 0.0;
  if (attr->use_min && value < attr->min) value = attr->min;
  if (attr->use_max && value > attr->max) value = attr->max;
  // Keep the conversion defined whatever the filter allowed through.
  if (value >= 9.0e18) return 9000000000000000000L;
  if (value <= -9.0e18) return -9000000000000000000L;
  return static_cast<long>(value);
}

// Callers must first check that offset plus sizeof(long) lies within the class size.
long* storage(void* x, const maxjit_attr* attr) {
  return reinterpret_cast<long*>(static_cast<char*>(x) + attr->offset);
}

}  // namespace

extern "C" {

void* jit_attr_offset_new(const char* name, t_symbol* type, long flags, method getter, method setter,
                          long offset) {
  // Symbols are unique per text, so comparing pointers is enough to compare type names.
  if (!name || type != gensym("long") || getter || setter || offset < 0) return nullptr;
  auto* attr = static_cast<maxjit_attr*>(jit_object_alloc(attr_class()));
  if (!attr) return nullptr;
  attr->name = gensym(name);
  attr->type = type;
  attr->flags = flags;
  attr->offset = offset;
  return attr;
}

// Until this runs, both use flags are zero and no bound applies.
t_jit_err jit_attr_addfilterset_clip(void* attr, double min, double max, long usemin, long usemax) {
  auto* a = static_cast<maxjit_attr*>(attr);
  if (!a) return JIT_ERR_INVALID_PTR;
  a->min = min;
  a->max = max;
  a->use_min = usemin != 0;
  a->use_max = usemax != 0;
  return JIT_ERR_NONE;
}

t_jit_err jit_attr_setlong(void* x, t_symbol* name, long value) {
  maxjit_attr* attr = attr_of(x, name);
  if (!attr) return JIT_ERR_INVALID_PTR;
  // With an 8-byte long and a class size of 32, offset 24 passes and 28 is refused.
  if (attr->offset + static_cast<long>(sizeof(long)) > static_cast<t_object*>(x)->o_class->size)
    return JIT_ERR_OUT_OF_BOUNDS;
  *storage(x, attr) = clipped(attr, static_cast<double>(value));
  return JIT_ERR_NONE;
}

// Returns 0 when the object, name or offset is not valid, the same as a stored zero.
long jit_attr_getlong(void* x, t_symbol* name) {
  maxjit_attr* attr = attr_of(x, name);
  if (!attr || attr->offset + static_cast<long>(sizeof(long)) > static_cast<t_object*>(x)->o_class->size)
    return 0;
  return *storage(x, attr);
}

// Only the first atom counts. A symbol is refused and leaves the stored value unchanged.
t_jit_err jit_attr_setatoms(void* x, t_symbol* name, long argc, t_atom* argv) {
  maxjit_attr* attr = attr_of(x, name);
  if (!attr) return JIT_ERR_INVALID_PTR;
  if (argc < 1 || !argv) return JIT_ERR_INVALID_INPUT;
  double value = 0.0;
  switch (argv[0].a_type) {
    case A_LONG: value = static_cast<double>(argv[0].a_w.w_long); break;
    case A_FLOAT: value = static_cast<double>(argv[0].a_w.w_float); break;
    default: return JIT_ERR_INVALID_INPUT;
  }
  if (attr->offset + static_cast<long>(sizeof(long)) > static_cast<t_object*>(x)->o_class->size)
    return JIT_ERR_OUT_OF_BOUNDS;
  *storage(x, attr) = clipped(attr, value);
  return JIT_ERR_NONE;
}

void* jit_mop_new(long inputcount, long outputcount) {
  if (inputcount < 0 || outputcount < 0) return nullptr;
  auto* mop = static_cast<maxjit_mop*>(jit_object_alloc(mop_class()));
  if (!mop) return nullptr;
  mop->inputs = inputcount;
  mop->outputs = outputcount;
  return mop;
}

// The type stays null until this is called, since jit_mop_new sets only the counts.
t_jit_err jit_mop_single_type(void* mop, t_symbol* type) {
  if (!mop || !type) return JIT_ERR_INVALID_PTR;
  static_cast<maxjit_mop*>(mop)->type = type;
  return JIT_ERR_NONE;
}

t_jit_err jit_mop_single_planecount(void* mop, long planecount) {
  if (!mop) return JIT_ERR_INVALID_PTR;
  static_cast<maxjit_mop*>(mop)->planecount = planecount;
  return JIT_ERR_NONE;
}

}  // extern "C"
