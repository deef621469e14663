#pragma once
// Loads what the operator, the start-up or the network names as a show: a
// set file ("...tvs"), a packed show file ("...tav") or a show file, whose
// members it loads one by one into the documents installed in the show
// places while a progress window counts the seven steps.
//
// A path from the network is trusted less than one from the operator: it
// must lie inside the configured show folder ("/windows/misc/" "showfolder",
// default the "shows" folder of the user data), and an empty one loads
// nothing. No load ever opens a file dialog: a member that cannot be
// opened or read is reported and the next member follows.
#include <string>

class tav_show_documents;
class tav_filesaveable;

enum class tav_load_origin { user, network };

// The progress window of one show-file load; the real one is the program's
// progress dialog, tests pass none.
class tav_showfile_progress {
public:
  virtual ~tav_showfile_progress() = default;
  virtual void begin(const std::string& file_name, int steps) = 0;
  virtual void step(const std::string& label, int done) = 0;
  virtual void end() = 0;
};

class tav_showfile_loader {
public:
  // `packed` loads ".tav" files (the packed show document).
  tav_showfile_loader(tav_show_documents& documents, tav_filesaveable& packed);

  // Null: no progress window.
  void set_progress(tav_showfile_progress* progress) { progress_ = progress; }

  // An empty path from the operator or the start-up means the configured
  // default show file; false when nothing was loaded or something failed.
  bool load(const std::string& path, tav_load_origin origin);

  // The folder network paths must stay in.
  static std::string network_show_folder();

private:
  bool load_set_file(const std::string& path);
  bool load_packed(const std::string& path);
  bool load_show(const std::string& path);
  bool load_member(int member, const std::string& path);

  tav_show_documents& documents_;
  tav_filesaveable& packed_;
  tav_showfile_progress* progress_ = nullptr;
};

// Whether the path ends in the three letters (case counts; no dot needed).
bool path_ends_with(const std::string& path, const char* ending);
