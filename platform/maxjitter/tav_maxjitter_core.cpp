// Symbols, posted errors, Jitter classes, objects and message dispatch.
#include <platform/maxjitter/tav_maxjitter_host.h>
#include <platform/maxjitter/tav_maxjitter_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Max calls externals from its main thread and its scheduler, so the
// registries take a lock; none of them is on a per-matrix path.
std::mutex& registry_mutex() {
  // This mutex is not recursive: code that holds it must not call gensym, jit_object_error or any
  // other function that takes it, or the thread blocks on itself.
  static std::mutex m;
  return m;
}

// The classes vector owns the classes handed to keep_class, while the two maps only point at
// classes by name. Symbols sit behind unique_ptr so that their addresses survive a rehash, because
// the rest of the code compares symbols by pointer.
struct registry {
  std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols;
  std::vector<std::unique_ptr<maxjit_class>> classes;
  std::map<std::string, maxjit_class*> jitter_classes;
  std::map<std::string, maxjit_class*> max_classes;
  std::vector<std::string> errors;
  std::string loading_name;
  long failing_allocations = 0;
};

registry& reg() {
  static registry r;
  return r;
}

}  // namespace

// Attributes and the adornment were made with calloc in jit_object_alloc, so they go back through
// std::free and not delete. Their built-in classes have no free function, so no cleanup is
// skipped.
maxjit_class::~maxjit_class() {
  for (maxjit_attr* attr : attrs) std::free(attr);
  std::free(mop);
}

namespace maxjit {

// Takes ownership of c; nothing removes a class afterwards, so the pointer stays valid until the
// registry itself is destroyed.
maxjit_class* keep_class(maxjit_class* c) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  reg().classes.emplace_back(c);
  return c;
}

// Messages given here must have the three-pointer builtin_fn signature, which is how
// jit_object_method calls them. They are added before keep_class takes the lock, since add_message
// locks too, through gensym.
maxjit_class* builtin_class(const char* name, long size, method freefn,
                            std::initializer_list<std::pair<const char*, builtin_fn>> messages) {
  auto* c = new maxjit_class;
  c->name = name;
  c->size = size;
  c->freefn = freefn;
  c->registered = true;
  for (const auto& m : messages) add_message(c, m.first, as_method(m.second), A_CANT);
  return keep_class(c);
}

// Adding a name a second time replaces the earlier entry.
void add_message(maxjit_class* c, const char* name, method fn, long type) {
  c->messages[gensym(name)] = maxjit_message{fn, type};
}

// The lookup is by symbol pointer, so name must come from gensym; equal text in another t_symbol
// does not match.
const maxjit_message* find_message(const maxjit_class* c, t_symbol* name) {
  const auto it = c->messages.find(name);
  return it == c->messages.end() ? nullptr : &it->second;
}

// If two attributes share a name, the one added first is found.
maxjit_attr* find_attr(const maxjit_class* c, t_symbol* name) {
  for (maxjit_attr* attr : c->attrs)
    if (attr->name == name) return attr;
  return nullptr;
}

maxjit_class* find_max_class(const std::string& box_name) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  const auto it = reg().max_classes.find(box_name);
  return it == reg().max_classes.end() ? nullptr : it->second;
}

// A null name resets it to the empty string, which maxjit_host_load does once the external's main
// has returned.
void set_loading_name(const char* box_name) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  reg().loading_name = box_name ? box_name : "";
}

const std::string& loading_name() { return reg().loading_name; }

// A later class with the same name takes over the lookup entry.
void register_max_class(maxjit_class* c) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  reg().max_classes[c->name] = c;
}

}  // namespace maxjit

extern "C" {

// Equal text gives the same pointer for the life of the registry, and a null name is treated as
// the empty string. Indexing the map creates an empty slot for a new name, which the test below
// then fills.
t_symbol* gensym(const char* name) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto& slot = reg().symbols[name ? name : ""];
  if (!slot) {
    slot = std::make_unique<t_symbol>();
    // The key lives as long as the map entry, which is never erased.
    slot->s_name = reg().symbols.find(name ? name : "")->first.c_str();
    slot->s_thing = nullptr;
  }
  return slot.get();
}

void jit_object_error(t_object* x, const char* format, ...) {
  (void)x;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off. Formatting and printing happen before the lock is
  // taken, so only the append is guarded.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", text);
  std::lock_guard<std::mutex> lock(registry_mutex());
  reg().errors.emplace_back(text);
}

long maxjit_host_error_count(void) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  return static_cast<long>(reg().errors.size());
}

const char* maxjit_host_last_error(void) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  return reg().errors.empty() ? "" : reg().errors.back().c_str();
}

void maxjit_host_clear_errors(void) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  reg().errors.clear();
}

// Sets the count and does not add to it; a negative value clears it.
void maxjit_host_fail_allocations(long count) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  reg().failing_allocations = count > 0 ? count : 0;
}

void* jit_class_new(const char* name, method newfn, method freefn, long size, ...) {
  // The argument types end with 0; the constructor takes none here.
  va_list types;
  va_start(types, size);
  while (va_arg(types, int) != 0) {
  }
  va_end(types);
  // The size must cover at least the t_object header, because jit_object_alloc writes that header
  // into each new object.
  if (!name || size < static_cast<long>(sizeof(t_object))) return nullptr;
  auto* c = new maxjit_class;
  c->name = name;
  c->size = size;
  c->newfn = newfn;
  c->freefn = freefn;
  // The class is owned from here on, but jit_class_findbyname finds it only after
  // jit_class_register.
  return maxjit::keep_class(c);
}

// Only the first type is stored; the rest are read up to the closing 0, which callers must pass.
// A_GIMME marks a message that maxjit_host_send may call with atoms, while A_CANT entries take raw
// pointers.
t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...) {
  va_list types;
  va_start(types, name);
  const int type = va_arg(types, int);
  for (int next = type; next != 0; next = va_arg(types, int)) {
  }
  va_end(types);
  if (!c || !m || !name) return JIT_ERR_INVALID_PTR;
  maxjit::add_message(static_cast<maxjit_class*>(c), name, m, type);
  return JIT_ERR_NONE;
}

t_jit_err jit_class_addadornment(void* c, t_object* adornment) {
  if (!c || !adornment) return JIT_ERR_INVALID_PTR;
  auto* cls = static_cast<maxjit_class*>(c);
  // The class owns its adornment, so a replaced one is freed here. Passing the current one again
  // must not free it, or the class would keep a dangling pointer.
  if (cls->mop != adornment) std::free(cls->mop);
  cls->mop = adornment;
  return JIT_ERR_NONE;
}

t_jit_err jit_class_addattr(void* c, t_object* attr) {
  if (!c || !attr) return JIT_ERR_INVALID_PTR;
  auto* cls = static_cast<maxjit_class*>(c);
  auto* a = reinterpret_cast<maxjit_attr*>(attr);
  // An attribute listed twice would be freed twice by the class destructor.
  for (const maxjit_attr* existing : cls->attrs)
    if (existing == a) return JIT_ERR_NONE;
  cls->attrs.push_back(a);
  return JIT_ERR_NONE;
}

t_jit_err jit_class_register(void* c) {
  if (!c) return JIT_ERR_INVALID_PTR;
  auto* cls = static_cast<maxjit_class*>(c);
  std::lock_guard<std::mutex> lock(registry_mutex());
  cls->registered = true;
  reg().jitter_classes[cls->name] = cls;
  return JIT_ERR_NONE;
}

void* jit_class_findbyname(t_symbol* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(registry_mutex());
  const auto it = reg().jitter_classes.find(name->s_name);
  return it == reg().jitter_classes.end() ? nullptr : it->second;
}

// Returns zeroed memory with the header filled in and runs no constructor; a class's newfn is
// expected to call this itself.
void* jit_object_alloc(void* c) {
  if (!c) return nullptr;
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    // After maxjit_host_fail_allocations(2), the next two calls return null and the third goes on
    // to calloc. Attributes, adornments, matrices and lists count too, as they are allocated here.
    if (reg().failing_allocations > 0) {
      --reg().failing_allocations;
      return nullptr;
    }
  }
  auto* cls = static_cast<maxjit_class*>(c);
  auto* x = static_cast<t_object*>(std::calloc(1, static_cast<size_t>(cls->size)));
  if (!x) return nullptr;
  x->o_class = cls;
  x->o_magic = maxjit::object_magic;
  return x;
}

// Returns null for a class that is not registered or has no constructor; otherwise the result is
// whatever the constructor returns, null included.
void* jit_object_new(t_symbol* classname) {
  auto* c = static_cast<maxjit_class*>(jit_class_findbyname(classname));
  if (!c || !c->newfn) return nullptr;
  return reinterpret_cast<void* (*)()>(c->newfn)();
}

void jit_object_free(void* x) { freeobject(static_cast<t_object*>(x)); }

void freeobject(t_object* x) {
  if (!x || x->o_magic != maxjit::object_magic) return;
  // The free function runs while the object is still whole, so it can read its fields. It must not
  // release x itself, as that happens below.
  if (x->o_class && x->o_class->freefn) reinterpret_cast<void (*)(void*)>(x->o_class->freefn)(x);
  x->o_magic = 0;
  std::free(x);
}

// Every handler reached here is called with three pointers, whatever type it was declared with.
// Null comes back for an unknown object or message, but also from handlers that return
// JIT_ERR_NONE, so it does not show which happened.
void* jit_object_method(void* x, t_symbol* s, void* a, void* b) {
  auto* ob = static_cast<t_object*>(x);
  if (!ob || ob->o_magic != maxjit::object_magic || !s) return nullptr;
  const maxjit_message* m = maxjit::find_message(ob->o_class, s);
  if (!m) return nullptr;
  return reinterpret_cast<maxjit::builtin_fn>(m->fn)(x, a, b);
}

}  // extern "C"
