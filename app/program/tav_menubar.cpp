/*
 * Builds the wx menu bar from the table that menu_tree() returns. build_menu_bar makes one wxMenu
 * for each menu of the table, and append_entries fills it, calling itself for a submenu so that
 * the nesting follows the table. Titles, labels and help texts stay untranslated in the table and
 * are translated only as the wx items are made.
 */
#include <app/program/tav_frame.h>
#include <app/program/tav_menu_model.h>

#include <wx/intl.h>
#include <wx/menu.h>

namespace {

wxString translated(const std::string& text) { return wxGetTranslation(wxString::FromUTF8(text)); }

void append_entries(wxMenu* menu, const std::vector<t_menu_entry>& entries, wxFileHistory& recent_files) {
  for (const t_menu_entry& entry : entries) {
    switch (entry.kind) {
      case tav_menu_kind::separator: menu->AppendSeparator(); break;
      case tav_menu_kind::submenu: {
        auto* submenu = new wxMenu();
        if (entry.recent_files) {
          // UseMenu ties the submenu to the history, so that files added later appear in it;
          // AddFilesToMenu puts in those already held. The entry's children are not read in this
          // case.
          recent_files.UseMenu(submenu);
          recent_files.AddFilesToMenu(submenu);
        } else {
          append_entries(submenu, entry.children, recent_files);
        }
        menu->AppendSubMenu(submenu, translated(entry.label));
        break;
      }
      case tav_menu_kind::normal:
      case tav_menu_kind::check: {
        wxMenuItem* item = menu->Append(entry.id, translated(entry.label), translated(entry.help),
                                        entry.kind == tav_menu_kind::check ? wxITEM_CHECK : wxITEM_NORMAL);
        // Check is valid only on a checkable item; wx asserts on a normal one.
        if (entry.kind == tav_menu_kind::check) item->Check(entry.checked);
        item->Enable(entry.enabled);
        break;
      }
    }
  }
}

}  // namespace

wxMenuBar* build_menu_bar(wxFileHistory& recent_files, wxMenu** capture_menu) {
  auto* bar = new wxMenuBar();
  const std::vector<t_menu>& tree = menu_tree();
  for (size_t index = 0; index < tree.size(); ++index) {
    auto* menu = new wxMenu();
    append_entries(menu, tree[index].entries, recent_files);
    // The caller gets a borrowed pointer, since the bar owns the menu once it is appended. A null
    // capture_menu skips this.
    if (static_cast<int>(index) == capture_menu_index() && capture_menu) *capture_menu = menu;
    bar->Append(menu, translated(tree[index].title));
  }
  return bar;
}
