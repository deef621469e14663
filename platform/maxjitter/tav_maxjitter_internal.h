#pragma once
// The records behind the stand-in's opaque classes, shared by its sources.
#include <platform/maxjitter/tav_maxjitter.h>

#include <map>
#include <string>
#include <vector>

struct maxjit_attr;

struct maxjit_message {
  method fn = nullptr;
  long type = A_NOTHING;
};

struct maxjit_class {
  maxjit_class() = default;
  maxjit_class(const maxjit_class&) = delete;
  maxjit_class& operator=(const maxjit_class&) = delete;
  // A class owns the attributes and the adornment added to it; they hold
  // no resources of their own.
  ~maxjit_class();

  std::string name;
  long size = 0;
  method newfn = nullptr;
  method freefn = nullptr;
  bool is_max = false;
  bool registered = false;
  std::map<t_symbol*, maxjit_message> messages;
  std::vector<maxjit_attr*> attrs;
  t_object* mop = nullptr;
  // Max classes only: where the obex pointer sits and which Jitter class
  // they wrap.
  long obex_offset = -1;
  maxjit_class* wrapped = nullptr;
  bool mop_wrapped = false;
  bool standard_wrapped = false;
};

struct maxjit_attr {
  t_object ob;
  t_symbol* name;
  t_symbol* type;
  long flags;
  long offset;
  bool use_min;
  bool use_max;
  double min;
  double max;
};

struct maxjit_mop {
  t_object ob;
  long inputs;
  long outputs;
  t_symbol* type;
  long planecount;
};

namespace maxjit {

constexpr unsigned long object_magic = 0x74617631UL;

// A message handler of a built-in class.
using builtin_fn = void* (*)(void* x, void* a, void* b);

// Keeps a class for the life of the process (classes are never freed).
maxjit_class* keep_class(maxjit_class* c);
// A built-in class of the stand-in, made on first use.
maxjit_class* builtin_class(const char* name, long size, method freefn,
                            std::initializer_list<std::pair<const char*, builtin_fn>> messages);
void add_message(maxjit_class* c, const char* name, method fn, long type);
const maxjit_message* find_message(const maxjit_class* c, t_symbol* name);
maxjit_attr* find_attr(const maxjit_class* c, t_symbol* name);

// The Max class registry, by box name.
maxjit_class* find_max_class(const std::string& box_name);
void register_max_class(maxjit_class* c);
void set_loading_name(const char* box_name);
const std::string& loading_name();

inline method as_method(builtin_fn fn) { return reinterpret_cast<method>(fn); }

}  // namespace maxjit
