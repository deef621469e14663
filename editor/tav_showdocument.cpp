/*
 * Saves and loads a whole show by handing tav_packedshow the members installed at that moment, and
 * announces the path only on success.
 */
#include <editor/tav_showdocument.h>

#include <editor/tav_packedshow.h>
#include <editor/tav_showmember.h>

// documents_ is a reference, so places passed in must outlive this object.
tav_showdocument::tav_showdocument(tav_show_documents* documents)
    : tav_filesaveable("packed_showfile", "*.tav", "Please Select a Tavoscope File", false),
      documents_(documents ? *documents : tav_show_documents::program()) {}

bool tav_showdocument::save_file(const std::string& path) {
  if (!tav_packedshow::save(path, documents_.packing_order())) return false;
  if (on_document_name) on_document_name(path);
  return true;
}

bool tav_showdocument::load_file(const std::string& path) {
  if (!tav_packedshow::load(path, documents_.packing_order())) return false;
  if (on_document_name) on_document_name(path);
  return true;
}
