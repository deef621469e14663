#pragma once
// The OpenGL extensions the program needs, and the text that lists the
// missing ones (empty when nothing is missing).
#include <set>
#include <string>
#include <vector>

const std::vector<std::string>& required_gl_extensions();

// `init_error` is the loader's error text (empty when it initialised).
std::string missing_gl_extensions_text(const std::set<std::string>& available,
                                       const std::string& init_error = std::string());

// The extensions of the current context (needs a current context).
std::set<std::string> current_gl_extensions();
