#pragma once
// The packed show as a document of the file-saveable base: what the main
// window's "Load", "Save" and "Save as.." work on. It packs the documents
// installed in the program's show places (tav_show_documents::program()).
#include <widgets/tav_filesaveable.h>

#include <functional>
#include <string>

class tav_show_documents;

class tav_showdocument : public tav_filesaveable {
public:
  // Uses the program's show places unless others are given (tests).
  explicit tav_showdocument(tav_show_documents* documents = nullptr);

  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;

  // Called with the full path after every successful save or load (the
  // program shows it in the window title).
  std::function<void(const std::string& path)> on_document_name;

private:
  tav_show_documents& documents_;
};
