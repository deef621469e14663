/*
 * Collects the extension names of the current context and reports which required ones are absent.
 * The comparison makes no OpenGL call, so it works on any set of names.
 */
#include <app/program/tav_gl_extensions.h>

#include <GL/glew.h>

#include <sstream>

const std::vector<std::string>& required_gl_extensions() {
  // Vertex array objects through the ARB extension: Mesa does not offer the
  // vendor one.
  static const std::vector<std::string> names = {
      "GL_ARB_fragment_shader",          "GL_ARB_vertex_shader",       "GL_ARB_shader_objects",
      "GL_ARB_shading_language_100",     "GL_ARB_pixel_buffer_object", "GL_ARB_texture_compression",
      "GL_EXT_framebuffer_blit",         "GL_EXT_framebuffer_object",  "GL_EXT_framebuffer_multisample",
      "GL_ARB_texture_non_power_of_two", "GL_ARB_vertex_array_object"};
  return names;
}

std::string missing_gl_extensions_text(const std::set<std::string>& available,
                                       const std::string& init_error) {
  std::string text;
  if (!init_error.empty()) text = "OpenGL Extensions Init Error: " + init_error + "\n\n";
  for (const std::string& name : required_gl_extensions()) {
    // One line per absent name, in list order. With no error text and every name present, the
    // result stays empty, which callers can read as success.
    if (available.count(name) == 0) text += "Driver does not support OpenGL Extension " + name + "\n";
  }
  return text;
}

std::set<std::string> current_gl_extensions() {
  std::set<std::string> names;
  // Where the single string is available, it holds names separated by spaces, which the stream
  // splits into words.
  if (const GLubyte* all = glGetString(GL_EXTENSIONS)) {
    std::istringstream words(reinterpret_cast<const char*>(all));
    std::string word;
    while (words >> word) names.insert(word);
    return names;
  }
  // A core context lists its extensions one by one.
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  // glGetStringi is a function pointer that GLEW loads and may be null; the loop then adds nothing
  // and the set comes back empty.
  for (GLint i = 0; glGetStringi && i < count; ++i) {
    if (const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)))
      names.insert(reinterpret_cast<const char*>(name));
  }
  return names;
}
