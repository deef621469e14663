#pragma once
// Where the program finds its resources and keeps the user's data.
#include <string>

namespace tav_paths {

// The resources directory, without a trailing slash:
//   $TAVOSCOPE_RESOURCES when set and not empty;
//   else "resources" beside the executable, when it exists;
//   else "../share/tavoscope" relative to the executable.
std::string resources_dir();

// The user's data folder (shader cache, default frame-cache folder):
// $XDG_DATA_HOME/tavoscope, default ~/.local/share/tavoscope. Not created here.
std::string user_data_dir();

// The user's configuration folder: $XDG_CONFIG_HOME/tavoscope, default
// ~/.config/tavoscope (a relative $XDG_CONFIG_HOME is ignored, as the XDG
// rules ask). Not created here.
std::string user_config_dir();

// The path with "." segments and repeated or trailing slashes removed
// ("/a/./b//c/" -> "/a/b/c"); ".." is kept, since it may cross a link.
std::string normalized(const std::string& path);

// The folder of the running executable.
std::string executable_dir();

// Creates a folder and its parents with the given mode; true when it exists
// afterwards.
bool make_dirs(const std::string& path, unsigned mode = 0755);

}  // namespace tav_paths
