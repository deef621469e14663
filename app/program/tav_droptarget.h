#pragma once
// Files dropped from the desktop onto the main window or the main canvas:
// set files (any name containing ".tvs") load at once as the current set,
// everything else is imported as media at the drop point.
#include <functional>
#include <string>
#include <vector>

#include <wx/dnd.h>

class wxWindow;

class tav_droptarget : public wxFileDropTarget {
public:
  // x, y: the drop point in the receiving window's pixels, y from the top.
  // Always false: the drag source is told that nothing was accepted.
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& file_names) override;

  // The drop itself, free of the toolkit's drag protocol.
  static void drop_files(int x, int y, const std::vector<std::string>& file_names);
};

// Loads a set file as the current set; installed by the set. Unset: the
// drop reports that no set can take it.
std::function<bool(const std::string& path)>& drop_set_loader();

// A test seam: TAVOSCOPE_TEST_DROP="x,y;file;file..." hands those files to
// the drop handler, as a desktop drop at canvas pixel (x, y) from the top
// would, once 25 frames have been drawn. The window system's drag protocol
// is the one part it leaves out.
void schedule_test_drop_from_environment();
