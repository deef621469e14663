// The main window's show commands with the scripted dialog seam answering:
// the show-file submenu with its dialog, the packed show's Load / Save as
// and the recent files they enter.
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <app/program/tav_dialogshowfile.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_menu_model.h>
#include <app/program/tav_show_startup.h>
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_singleton.h>
#include <editor/tav_packedshow.h>
#include <editor/tav_showmember.h>

#include <wx/textctrl.h>

#include <string>
#include <vector>

namespace {

// Runs the show commands by their identifiers and compares the dialogs asked, the files written
// and the state of a small text document in the set slot. SetUp puts the capture scope in place
// first, then the frame, then the documents; TearDown withdraws the documents before the frame
// goes. Answers are queued in the order in which a command will ask. Loading shows in the
// document's text and in its load counter.
class GLShowCommands : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    // Reports are captured: the toolkit's own log would show them in a box.
    log_ = std::make_unique<tav_log_scope>();
    tav_test::dialogs().clear();
    frame_ = new tavFrame(nullptr, "show test", wxPoint(40, 40), wxSize(800, 600), wxDEFAULT_FRAME_STYLE);
    install_show_documents();
    // The registry is program-wide and is given the address of a fixture member, so TearDown must
    // remove it before the fixture ends.
    tav_show_documents::program().install(tav_show_slot::set, &set_);
  }
  void TearDown() override {
    tav_show_documents::program().remove(tav_show_slot::set, &set_);
    remove_show_documents();
    frame_->Destroy();
    pump_events(10);
    // Released after the frame, because this scope also holds the configuration that the frame's
    // commands write to.
    log_.reset();
    tav_gl_test::TearDown();
  }

  // Keeps the order of asking, so comparing the whole list checks both the sequence and the number
  // of dialogs.
  std::vector<std::string> asked_titles() const {
    std::vector<std::string> titles;
    for (const t_dialog_request& request : tav_test::dialogs().asked()) titles.push_back(request.title);
    return titles;
  }

  // A set whose content is the text of its file.
  struct text_set : tav_show_member {
    std::string member_name() const override { return "set"; }
    std::string member_extension() const override { return ".tvs"; }
    bool save_member(const std::string& path) override {
      tav_test::write_file(path, content);
      return true;
    }
    bool load_member(const std::string& path) override {
      content = tav_test::read_file(path);
      // Counted because the text alone cannot show a load that brings back the same content.
      ++loads;
      return true;
    }
    std::string content = "first set";
    int loads = 0;
  };

  tav_test::temp_dir folder_;
  tav_test::scoped_cwd in_folder_{folder_.path()};
  std::unique_ptr<tav_log_scope> log_;
  tavFrame* frame_ = nullptr;
  text_set set_;
};

// All seven members in the order they are written, each present even when empty; the tests search
// for it as one piece of the file.
constexpr const char* kEmptyMembers =
    "setfile=\"\" preloadfile=\"\" playlistfile=\"\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" "
    "keyboardfile=\"\"";

}  // namespace

TEST_F(GLShowCommands, CreateShowfileWritesTheDialogsSevenPathsAndLoadsNothing) {
  tav_test::dialogs().push(wxID_OK);  // the show-file dialog
  // The answer has no extension; the file is found below as evening.tavshowfile, so the command
  // adds it.
  tav_test::dialogs().push(wxID_OK, folder_.file("evening"));
  frame_->run_command(id_create_showfile);
  EXPECT_EQ(asked_titles(), (std::vector<std::string>{"Showfile Dialog", "Save Showfile As ..."}));
  EXPECT_NE(tav_test::read_file(folder_.file("evening.tavshowfile")).find(kEmptyMembers), std::string::npos);
  EXPECT_EQ(set_.loads, 0);

  tav_test::dialogs().clear();
  tav_test::dialogs().push(wxID_CANCEL);
  frame_->run_command(id_create_showfile);
  // A cancelled show-file dialog ends the command, so the question for a file name does not
  // follow.
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
}

TEST_F(GLShowCommands, EditShowfileShowsWhatItReadAndWritesItBack) {
  const std::string path = folder_.file("edit.tavshowfile");
  tav_test::write_file(
      path, "<tav_showfile><showfilemembers setfile=\"a.tvs\" keyboardfile=\"k\"/></tav_showfile>");
  // The answers belong to the file choice first and to the show-file dialog second.
  tav_test::dialogs().push(wxID_OK, path);
  tav_test::dialogs().push(wxID_OK);
  frame_->run_command(id_edit_showfile);
  EXPECT_EQ(asked_titles(), (std::vector<std::string>{"Load Showfile", "Showfile Dialog"}));
  const std::string written = tav_test::read_file(path);
  EXPECT_NE(written.find("<tav_showfile tav_showfile=\"2610\">"), std::string::npos) << written;
  // The file read had no preloadfile; a missing member comes back as an empty attribute.
  EXPECT_NE(written.find("setfile=\"a.tvs\" preloadfile=\"\""), std::string::npos) << written;
  EXPECT_NE(written.find("keyboardfile=\"k\""), std::string::npos) << written;
  EXPECT_EQ(set_.loads, 0);

  // A file that is no XML shows no dialog.
  tav_test::dialogs().clear();
  tav_test::write_file(path, "garbage <");
  tav_test::dialogs().push(wxID_OK, path);
  frame_->run_command(id_edit_showfile);
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);
  // The failed read must leave the file exactly as it was.
  EXPECT_EQ(tav_test::read_file(path), "garbage <");
  EXPECT_EQ(log_->capture().texts(wxLOG_Error),
            std::vector<std::string>{"Could not read the show file " + path});
}

TEST_F(GLShowCommands, TheDialogsFieldsAreItsPaths) {
  tav_dialogshowfile dialog(frame_, wxID_ANY, "ignored");
  // The title passed to the constructor has no effect.
  EXPECT_EQ(dialog.GetTitle(), "Showfile Dialog");
  t_showfile show;
  show[tav_showfile_member::dmx] = "/m/d.dmxmappings";
  dialog.set_paths(show);
  EXPECT_EQ(dialog.path_field(tav_showfile_member::dmx)->GetValue(), "/m/d.dmxmappings");
  // A browse button only fills its row.
  tav_test::dialogs().push(wxID_OK, "/m/p.tavpreload");
  // Sent straight to the handler, since the dialog is never shown; the title and the row checked
  // below tie this identifier to the preload button.
  wxCommandEvent click(wxEVT_BUTTON, 7001);
  dialog.GetEventHandler()->ProcessEvent(click);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].title, "Load Preload");
  EXPECT_EQ(tav_test::dialogs().asked()[0].wildcard, "*.tavpreload");
  EXPECT_EQ(dialog.paths()[tav_showfile_member::preload], "/m/p.tavpreload");
  EXPECT_EQ(dialog.paths()[tav_showfile_member::dmx], "/m/d.dmxmappings");
}

TEST_F(GLShowCommands, LoadShowfileLoadsItsMembers) {
  // The show names this member without a folder; the show file and the working directory share the
  // same one here.
  tav_test::write_file(folder_.file("s.tvs"), "set of the show");
  const std::string path = folder_.file("a.tavshowfile");
  tav_test::write_file(path, "<tav_showfile><showfilemembers setfile=\"s.tvs\"/></tav_showfile>");
  tav_test::dialogs().push(wxID_OK, path);
  frame_->run_command(id_load_showfile);
  EXPECT_EQ(set_.content, "set of the show");
  // A show file opened so is not a recent file.
  EXPECT_EQ(frame_->recent_files.GetCount(), 0u);
}

TEST_F(GLShowCommands, ARecentFileLoadsAsTheStartUpWould) {
  const std::string show = folder_.file("show.tav");
  // Packs the set while its text is still "first set", which is what a later load has to bring
  // back.
  ASSERT_TRUE(tav_packedshow::save(show, tav_show_documents::program().packing_order()));
  frame_->add_recent_file(wxString::FromUTF8(show));
  // Adding a recent file writes it to the configuration at once, not only when the program ends.
  EXPECT_EQ(log_->config().get_string("/filesaving/lastfile/", "mru_showfile0", ""), show);

  // Changes the document in memory only, so the old text can come back from nowhere but the packed
  // file.
  set_.content = "changed";
  frame_->run_command(id_recent_first);
  EXPECT_EQ(set_.content, "first set");
  EXPECT_EQ(set_.loads, 1);
  // Choosing it does not reorder the list; an entry beyond it does nothing.
  EXPECT_EQ(frame_->recent_files.GetCount(), 1u);
  // Command identifiers count up from id_recent_first with the list index; index 5 lies outside a
  // list of one.
  frame_->run_command(id_recent_first + 5);
  EXPECT_EQ(set_.loads, 1);
  EXPECT_TRUE(tav_test::dialogs().asked().empty());
}

TEST_F(GLShowCommands, TheRecentListHoldsTheNineNewest) {
  // Ten names for nine places: /shows/0.tav, the oldest, drops out, leaving 9 at index 0 down to 1
  // at index 8.
  for (int i = 0; i < 10; ++i) frame_->add_recent_file(wxString::Format("/shows/%d.tav", i));
  ASSERT_EQ(frame_->recent_files.GetCount(), 9u);
  EXPECT_EQ(frame_->recent_files.GetHistoryFile(0), "/shows/9.tav");
  EXPECT_EQ(frame_->recent_files.GetHistoryFile(8), "/shows/1.tav");
  // A file already listed moves to the top instead of entering twice: the order becomes 5, 9, 8,
  // 7, 6, 4, 3, 2, 1, so nothing is pushed out and the last entry stays.
  frame_->add_recent_file("/shows/5.tav");
  EXPECT_EQ(frame_->recent_files.GetHistoryFile(0), "/shows/5.tav");
  EXPECT_EQ(frame_->recent_files.GetCount(), 9u);
  EXPECT_EQ(log_->config().get_string("/filesaving/lastfile/", "mru_showfile0", ""), "/shows/5.tav");
  EXPECT_EQ(log_->config().get_string("/filesaving/lastfile/", "mru_showfile8", ""), "/shows/1.tav");
}
