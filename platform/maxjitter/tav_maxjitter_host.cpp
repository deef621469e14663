// The host application's side: loading externals, boxes, messages, and the
// matrices and lists Jitter hands to a matrix operator.
#include <platform/maxjitter/tav_maxjitter_host.h>
#include <platform/maxjitter/tav_maxjitter_internal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// Plays the application around an external. Loading runs the external's main under a box name,
// boxes are then built through the class's constructor, and a sent message goes to an A_GIMME
// handler or else to an attribute of the wrapped Jitter object. Matrices and lists are objects of
// two built-in classes, so an operator reaches them through jit_object_method like any Jitter
// object. They borrow the data and objects given to them, which must outlive them.
struct matrix_record {
  t_object ob;
  t_jit_matrix_info info;
  void* data;
  long lock;
};

// The items array is the list's own copy; the objects it points to are not freed with it.
struct list_record {
  t_object ob;
  long count;
  void** items;
};

// Stores the new state and returns the old one so that the caller can restore it: on a new matrix,
// locking with 1 returns 0, and passing that 0 back returns 1. It is a plain value and nothing
// waits on it.
void* matrix_lock(void* x, void* state, void*) {
  auto* m = static_cast<matrix_record*>(x);
  const long previous = m->lock;
  m->lock = static_cast<long>(reinterpret_cast<intptr_t>(state));
  return reinterpret_cast<void*>(static_cast<intptr_t>(previous));
}

void* matrix_getinfo(void* x, void* info, void*) {
  // Error codes travel as pointer-sized numbers, so JIT_ERR_NONE, being 0, is returned as nullptr.
  if (!info) return reinterpret_cast<void*>(static_cast<intptr_t>(JIT_ERR_INVALID_PTR));
  *static_cast<t_jit_matrix_info*>(info) = static_cast<matrix_record*>(x)->info;
  return nullptr;
}

// Expects the address of a pointer. Success says only that the pointer was written; it is null for
// a matrix made without data.
void* matrix_getdata(void* x, void* data, void*) {
  if (!data) return reinterpret_cast<void*>(static_cast<intptr_t>(JIT_ERR_INVALID_PTR));
  *static_cast<void**>(data) = static_cast<matrix_record*>(x)->data;
  return nullptr;
}

void* list_getindex(void* x, void* index, void*) {
  auto* l = static_cast<list_record*>(x);
  // The index is signed, so a negative one is refused and not read as a huge position.
  const intptr_t i = reinterpret_cast<intptr_t>(index);
  return i >= 0 && i < l->count ? l->items[i] : nullptr;
}

// Frees only the array; freeobject releases the record after this returns.
void list_free(void* x) { std::free(static_cast<list_record*>(x)->items); }

maxjit_class* matrix_class() {
  static maxjit_class* c = maxjit::builtin_class(
      "jit_matrix", sizeof(matrix_record), nullptr,
      {{"lock", &matrix_lock}, {"getinfo", &matrix_getinfo}, {"getdata", &matrix_getdata}});
  return c;
}

maxjit_class* list_class() {
  static maxjit_class* c = maxjit::builtin_class(
      "jit_list", sizeof(list_record), reinterpret_cast<method>(&list_free), {{"getindex", &list_getindex}});
  return c;
}

// Any name not tested here counts as four bytes.
long element_bytes(const char* type) {
  if (std::strcmp(type, "char") == 0) return 1;
  if (std::strcmp(type, "float64") == 0) return 8;
  return 4;  // "long" and "float32"
}

}  // namespace

extern "C" {

long maxjit_host_load(const char* path, const char* box_name) {
  if (!path || !box_name) return -1;
  // A name that already has a class returns early, so its main does not run a second time.
  if (maxjit::find_max_class(box_name)) return 0;
  // Externals stay loaded for the life of the host, as in Max.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    jit_object_error(nullptr, "%s: %s", box_name, dlerror());
    return -1;
  }
  void* entry = dlsym(handle, "main");
  if (!entry) {
    jit_object_error(nullptr, "%s: no entry point main", box_name);
    return -1;
  }
  // The name has to be in place before main runs, because the class that main sets up is
  // registered under it.
  maxjit::set_loading_name(box_name);
  const long result = reinterpret_cast<int (*)()>(entry)();
  maxjit::set_loading_name(nullptr);
  return result;
}

t_object* maxjit_host_newobject(const char* box_name, long argc, t_atom* argv) {
  maxjit_class* c = box_name ? maxjit::find_max_class(box_name) : nullptr;
  if (!c || !c->newfn) return nullptr;
  using gimme_new = void* (*)(t_symbol*, long, t_atom*);
  return static_cast<t_object*>(reinterpret_cast<gimme_new>(c->newfn)(gensym(box_name), argc, argv));
}

t_jit_err maxjit_host_send(t_object* box, const char* message, long argc, t_atom* argv) {
  if (!box || box->o_magic != maxjit::object_magic || !message) return JIT_ERR_INVALID_PTR;
  const maxjit_class* c = box->o_class;
  t_symbol* s = gensym(message);
  const maxjit_message* m = maxjit::find_message(c, s);
  // Only A_GIMME handlers have the signature used below; calling an A_CANT entry this way would
  // pass it the wrong arguments.
  if (m && m->type == A_GIMME) {
    reinterpret_cast<void (*)(void*, t_symbol*, long, t_atom*)>(m->fn)(box, s, argc, argv);
    return JIT_ERR_NONE;
  }
  // For "index 3" without a handler of its own, the message name becomes the attribute name and
  // the atom 3 its value.
  void* jitob = c->standard_wrapped ? max_jit_obex_jitob_get(box) : nullptr;
  if (jitob) return jit_attr_setatoms(jitob, s, argc, argv);
  return JIT_ERR_GENERIC;
}

void maxjit_host_assist(t_object* box, long m, long a, char* text, size_t text_size) {
  if (!text || text_size == 0) return;
  // Emptied first, so that each early return below leaves a valid string.
  text[0] = '\0';
  if (!box || box->o_magic != maxjit::object_magic) return;
  const maxjit_message* assist = maxjit::find_message(box->o_class, gensym("assist"));
  if (!assist) return;
  // The assist signature carries no length, so the handler writes here and the copy is then cut to
  // the caller's size: a text_size of 8 keeps 7 characters. strncpy adds no terminator when it
  // fills up, hence the explicit one.
  char buffer[512] = {0};
  reinterpret_cast<void (*)(void*, void*, long, long, char*)>(assist->fn)(box, nullptr, m, a, buffer);
  std::strncpy(text, buffer, text_size - 1);
  text[text_size - 1] = '\0';
}

// The lock state starts at 0 because the record is allocated zeroed.
void* maxjit_host_matrix_new(const t_jit_matrix_info* info, void* data) {
  if (!info) return nullptr;
  auto* m = static_cast<matrix_record*>(jit_object_alloc(matrix_class()));
  if (!m) return nullptr;
  m->info = *info;
  m->data = data;
  return m;
}

long maxjit_host_matrix_lockstate(void* matrix) {
  auto* m = static_cast<matrix_record*>(matrix);
  // Comparing the class keeps other objects from being read as a matrix_record; they report 0.
  return m && m->ob.o_class == matrix_class() ? m->lock : 0;
}

void maxjit_host_matrix_info(t_jit_matrix_info* info, const char* type, long planecount, long dimcount,
                             const long* dim) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->type = gensym(type ? type : "char");
  info->planecount = planecount;
  info->dimcount =
      dimcount < 0 ? 0 : (dimcount > JIT_MATRIX_MAX_DIMCOUNT ? JIT_MATRIX_MAX_DIMCOUNT : dimcount);
  // Each stride is the one before times its dimension. A "char" matrix with 4 planes and
  // dimensions 320 by 240 gets strides 4 and 1280 and a size of 307200 bytes.
  long stride = element_bytes(info->type->s_name) * planecount;
  for (long i = 0; i < info->dimcount; ++i) {
    info->dim[i] = dim ? dim[i] : 1;
    info->dimstride[i] = stride;
    stride *= info->dim[i];
  }
  // Without dimensions the stride still holds the bytes of one cell, so the size is set to 0
  // explicitly.
  info->size = info->dimcount > 0 ? stride : 0;
}

void* maxjit_host_list_new(long count, void** objects) {
  if (count < 0 || (count > 0 && !objects)) return nullptr;
  // Asks for at least one slot, since calloc may return null for zero bytes and an empty list
  // would then look like a failure.
  auto* items = static_cast<void**>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(void*)));
  if (!items) return nullptr;
  auto* l = static_cast<list_record*>(jit_object_alloc(list_class()));
  if (!l) {
    // The array does not belong to a list yet, so list_free would never release it.
    std::free(items);
    return nullptr;
  }
  for (long i = 0; i < count; ++i) items[i] = objects[i];
  l->count = count;
  l->items = items;
  return l;
}

// The tag and the union member must be set together, as readers choose the member by a_type.
void atom_setlong(t_atom* a, long value) {
  a->a_type = A_LONG;
  a->a_w.w_long = value;
}

void atom_setfloat(t_atom* a, float value) {
  a->a_type = A_FLOAT;
  a->a_w.w_float = value;
}

void atom_setsym(t_atom* a, t_symbol* value) {
  a->a_type = A_SYM;
  a->a_w.w_sym = value;
}

}  // extern "C"
