// Max classes and the wrapper that puts a Jitter object inside a Max box.
#include <platform/maxjitter/tav_maxjitter_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The wrapper's extension data, reached through the pointer at the class's
// obex offset.
struct obex_record {
  // Borrowed, not owned: max_jit_obex_free releases the record but leaves this object alone, so it
  // has to be released separately.
  void* jitob;
  bool mop_set_up;
};

// The class made by the latest setup call. addmess and max_jit_classex_setup name no class and act
// on this one, so they must run after their own class's setup and before the next one.
maxjit_class*& current_max_class() {
  static maxjit_class* c = nullptr;
  return c;
}

// Finds the address of the record pointer inside the box's own memory, or null. The offset must
// lie past the t_object header and leave room for a whole pointer: with 8-byte pointers and a
// class size of 64, the largest accepted offset is 56. The default offset of -1 is refused, so a
// class needs max_jit_classex_setup before it can be instantiated.
obex_record** obex_slot(void* x) {
  auto* ob = static_cast<t_object*>(x);
  if (!ob || ob->o_magic != maxjit::object_magic || !ob->o_class) return nullptr;
  const long offset = ob->o_class->obex_offset;
  if (offset < static_cast<long>(sizeof(t_object)) ||
      offset + static_cast<long>(sizeof(void*)) > ob->o_class->size)
    return nullptr;
  return reinterpret_cast<obex_record**>(static_cast<char*>(x) + offset);
}

obex_record* obex_of(void* x) {
  obex_record** slot = obex_slot(x);
  return slot ? *slot : nullptr;
}

// Walks to the 0 that closes the type list. Callers must pass that 0, because reading past the
// last variadic argument is undefined.
void read_type_list(va_list types) {
  while (va_arg(types, int) != 0) {
  }
}

// Sets one "@name values..." group on the wrapped object.
void apply_attr_group(void* x, void* jitob, t_atom* group, long count) {
  const char* name = group[0].a_w.w_sym->s_name + 1;
  if (count < 2) {
    jit_object_error(static_cast<t_object*>(x), "attribute @%s: no value", name);
    return;
  }
  if (jit_attr_setatoms(jitob, gensym(name), count - 1, group + 1) != JIT_ERR_NONE)
    jit_object_error(static_cast<t_object*>(x), "attribute @%s: not set", name);
}

bool is_attr_name(const t_atom& a) {
  return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
}

}  // namespace

extern "C" {

void setup(t_class** ident, method makefun, method freefun, short size, method menufun, short type, ...) {
  (void)menufun;
  va_list types;
  va_start(types, type);
  if (type != 0) read_type_list(types);
  va_end(types);
  auto* c = new maxjit_class;
  c->name = maxjit::loading_name();
  c->size = size;
  c->newfn = makefun;
  c->freefn = freefun;
  c->is_max = true;
  c->registered = true;
  maxjit::keep_class(c);
  // A class whose constructor has another signature still becomes the current one, so the addmess
  // calls that follow have a target, but it is not entered in the registry.
  if (type != A_GIMME)
    jit_object_error(nullptr, "%s: constructor must take A_GIMME", c->name.c_str());
  else
    maxjit::register_max_class(c);
  current_max_class() = c;
  if (ident) *ident = c;
}

void addmess(method f, const char* name, ...) {
  va_list types;
  va_start(types, name);
  // This first type is the one stored with the message; the rest of the list is read and dropped.
  const int type = va_arg(types, int);
  if (type != 0) read_type_list(types);
  va_end(types);
  if (current_max_class() && f && name) maxjit::add_message(current_max_class(), name, f, type);
}

void* max_jit_classex_setup(long obex_offset) {
  maxjit_class* c = current_max_class();
  if (!c) return nullptr;
  c->obex_offset = obex_offset;
  return c;
}

t_jit_err max_jit_classex_mop_wrap(void* mclass, void* jclass, long flags) {
  (void)flags;
  auto* mc = static_cast<maxjit_class*>(mclass);
  auto* jc = static_cast<maxjit_class*>(jclass);
  if (!mc || !jc || !jc->mop) return JIT_ERR_INVALID_PTR;
  mc->wrapped = jc;
  mc->mop_wrapped = true;
  return JIT_ERR_NONE;
}

t_jit_err max_jit_classex_standard_wrap(void* mclass, void* jclass, long flags) {
  (void)flags;
  auto* mc = static_cast<maxjit_class*>(mclass);
  auto* jc = static_cast<maxjit_class*>(jclass);
  if (!mc || !jc) return JIT_ERR_INVALID_PTR;
  mc->wrapped = jc;
  mc->standard_wrapped = true;
  return JIT_ERR_NONE;
}

// Allocates the box zeroed and attaches an empty record. The Jitter class name is merely looked
// up; no Jitter object is made, so jitob stays null until max_jit_obex_jitob_set or
// max_jit_mop_setup_simple supplies one.
void* max_jit_obex_new(t_class* mc, t_symbol* classname) {
  if (!mc || !mc->is_max || !jit_class_findbyname(classname)) return nullptr;
  auto* x = static_cast<t_object*>(std::calloc(1, static_cast<size_t>(mc->size)));
  if (!x) return nullptr;
  // Class and magic must be in place before obex_slot is called, since it rejects a box lacking
  // either.
  x->o_class = mc;
  x->o_magic = maxjit::object_magic;
  obex_record** slot = obex_slot(x);
  auto* obex = static_cast<obex_record*>(std::calloc(1, sizeof(obex_record)));
  if (!slot || !obex) {
    std::free(obex);
    std::free(x);
    return nullptr;
  }
  *slot = obex;
  return x;
}

void max_jit_obex_free(void* x) {
  obex_record** slot = obex_slot(x);
  if (!slot) return;
  // Clearing the slot after the free turns a repeated call into free(nullptr), and later lookups
  // find no record.
  std::free(*slot);
  *slot = nullptr;
}

void* max_jit_obex_jitob_get(void* x) {
  obex_record* obex = obex_of(x);
  return obex ? obex->jitob : nullptr;
}

t_jit_err max_jit_obex_jitob_set(void* x, void* jitob) {
  obex_record* obex = obex_of(x);
  if (!obex) return JIT_ERR_INVALID_PTR;
  obex->jitob = jitob;
  return JIT_ERR_NONE;
}

t_jit_err max_jit_mop_setup_simple(void* x, void* o, long argc, t_atom* argv) {
  (void)argc;
  (void)argv;
  obex_record* obex = obex_of(x);
  const maxjit_class* mc = x ? static_cast<t_object*>(x)->o_class : nullptr;
  // The box's class must have passed through max_jit_classex_mop_wrap; the standard wrap does not
  // set this flag.
  if (!obex || !o || !mc || !mc->mop_wrapped) return JIT_ERR_INVALID_PTR;
  obex->jitob = o;
  obex->mop_set_up = true;
  return JIT_ERR_NONE;
}

void max_jit_mop_free(void* x) {
  obex_record* obex = obex_of(x);
  if (obex) obex->mop_set_up = false;
}

void max_jit_mop_assist(void* x, void* b, long m, long a, char* s) {
  (void)x;
  (void)b;
  if (!s) return;
  // Max hands a 512-byte buffer.
  if (m == 1)
    std::snprintf(s, 512, "(matrix) in%ld", a + 1);
  else if (m == 2 && a == 0)
    std::snprintf(s, 512, "(matrix) out%ld", a + 1);
  else if (m == 2)
    std::snprintf(s, 512, "dumpout");
  else
    s[0] = '\0';
}

t_jit_err max_jit_attr_args(void* x, short argc, t_atom* argv) {
  void* jitob = max_jit_obex_jitob_get(x);
  if (!jitob) return JIT_ERR_INVALID_PTR;
  // Leading plain arguments are skipped. For "1 2 @dim 320 240 @name foo" i starts at 2, the first
  // group has count 3 and passes two values, and the second starts at 5. A group that fails is
  // reported and the next is still tried.
  long i = 0;
  while (i < argc && !is_attr_name(argv[i])) ++i;
  while (i < argc) {
    long end = i + 1;
    while (end < argc && !is_attr_name(argv[end])) ++end;
    apply_attr_group(x, jitob, argv + i, end - i);
    i = end;
  }
  return JIT_ERR_NONE;
}

}  // extern "C"
