// The set with OpenGL and dialogs: the modifier keys that choose how many
// tracks a snapshot stores, the replace-or-new dialog, the tiles drawn only
// while the panel is open (and a value recall waiting for it), and the
// patch entry's buttons, expansion and stored preview.
#include <app/tav_glstate.h>
#include <app/tav_replacepatchdialog.h>
#include <compositing/tav_solid_source.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <gtest/gtest.h>
#include <tests/support/tav_gl_fixture.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>

#include <memory>

#include "set_fixture.h"

namespace {

using titles_t = std::vector<std::string>;

// Answers the replace-or-new dialog as a user would: the choice and the
// patch number set, then OK or Cancel. Other dialogs go to the script.
class replace_answers : public tav_scripted_dialogs {
public:
  struct answer {
    int result;
    bool replace;
    int number;
  };
  std::vector<answer> answers;
  int shown = 0;
  int range_min = -1, range_max = -1, proposed = -1;

  int show_modal(wxDialog& dialog, const t_dialog_request& request) override {
    auto* d = dynamic_cast<tav_dialog_replacepatch*>(&dialog);
    if (d == nullptr || static_cast<size_t>(shown) >= answers.size())
      return tav_scripted_dialogs::show_modal(dialog, request);
    title = request.title;
    range_min = d->patch_number->GetMin();
    range_max = d->patch_number->GetMax();
    proposed = d->patch_number->GetValue();
    const answer& a = answers[static_cast<size_t>(shown++)];
    d->choice->SetSelection(a.replace ? tav_dialog_replacepatch::kChoiceReplace
                                      : tav_dialog_replacepatch::kChoiceNew);
    d->patch_number->SetValue(a.number);
    return a.result;
  }
  std::string title;
};

int keys_held = 0;  // 1 Shift, 2 Control

class GLSet : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    start_interface_drawing();
    compositing_env::render_w = 64;
    compositing_env::render_h = 64;
    s = std::make_unique<set_env>();
    set_dialog_seam(&seam);
    previous_host_ = widget_host();
    tav_widget_host host = previous_host_;
    host.key_down = [](int code) {
      return (code == WXK_SHIFT && (keys_held & 1)) || (code == WXK_CONTROL && (keys_held & 2));
    };
    set_widget_host(host);
    keys_held = 0;
    set().bbox.y1 = 0.0f;
    set().bbox.y2 = 17.0f * height() / width();
  }
  void TearDown() override {
    set_widget_host(previous_host_);
    set_dialog_seam(&tav_test::dialogs());
    s.reset();
    tav_gl_test::TearDown();
  }
  tav_set& set() { return *s->set; }
  static int track_elements(tav_patch& p) {
    int n = 0;
    for (TiXmlElement* e = p.element().FirstChildElement("Track"); e; e = e->NextSiblingElement("Track")) ++n;
    return n;
  }
  void render() {
    start_interface_drawing();
    capture_view_state();
    // The program's default for the arrays the textured drawing uses.
    glEnableClientState(GL_VERTEX_ARRAY);
    set().render();
  }
  // Pixel at a point of the interface, as 0xRRGGBBAA.
  uint32_t at(float ux, float uy) {
    const float px = static_cast<float>(width()) / 17.0f;
    return pixel(static_cast<int>(ux * px), static_cast<int>(uy * px));
  }

  replace_answers seam;
  std::unique_ptr<set_env> s;
  tav_widget_host previous_host_;
};

}  // namespace

TEST_F(GLSet, ModifierKeysChooseHowManyTracksASnapshotStores) {
  s->env.track_manager->set_active_track(1);
  struct keys_case {
    int keys;  // 1 Shift, 2 Control
    int tracks;
  } cases[] = {{0, 1}, {2, 0}, {1, 2}, {3, 3}};
  for (const keys_case& c : cases) {
    SCOPED_TRACE(c.keys);
    keys_held = c.keys;
    seam.push(wxID_OK, "p");
    const size_t before = set().patch_count();
    set().store_snapshot_by_keys();
    ASSERT_EQ(set().patch_count(), before + 1);
    EXPECT_EQ(track_elements(*set().patches.back()), c.tracks);
  }
  // No patch was current: the replace dialog never showed.
  EXPECT_EQ(seam.shown, 0);
}

TEST_F(GLSet, ACurrentPatchIsReplacedInItsPlaceOrANewOneIsAppended) {
  ASSERT_TRUE(set().load_from_file(s->write("five.tvs", set_env::set_text({"a", "b", "Intro", "d", "e"}))));
  tav_wptr<tav_patch> old = set().patch_at(2);
  old->set_fade_in_ms(750);
  old->set_keep_running(true);
  set().set_current_patch(old);
  const size_t states = set().state_count();

  // Cancelled: nothing changes.
  seam.answers = {{wxID_CANCEL, true, 2}, {wxID_OK, true, 2}, {wxID_OK, false, 0}};
  set().store_snapshot(1);
  EXPECT_EQ(s->titles(), (titles_t{"a", "b", "Intro", "d", "e"}));
  EXPECT_EQ(seam.title, "Update Patch Or Create New One");
  EXPECT_EQ(seam.range_min, 0);
  EXPECT_EQ(seam.range_max, 4);
  EXPECT_EQ(seam.proposed, 2);

  // Replace: five patches, the new one at 2 with the old one's settings,
  // two new undo states, the old one gone at the next pass.
  set().store_snapshot(1);
  EXPECT_EQ(s->titles(), (titles_t{"a", "b", "Intro", "d", "e"}));
  tav_wptr<tav_patch> made = set().patch_at(2);
  EXPECT_FALSE(made == old);
  EXPECT_EQ(made->fade_in_ms(), 750);
  EXPECT_TRUE(made->keep_running());
  EXPECT_EQ(track_elements(*made), 1);
  EXPECT_TRUE(set().current_patch == made);
  EXPECT_EQ(set().state_count(), states + 2);
  tav_widgetregistry::run_deletions();
  EXPECT_FALSE(old);

  // New: named in the text dialog, which proposes the current patch's
  // title, and appended.
  seam.push(wxID_OK, "Outro");
  set().store_snapshot(1);
  EXPECT_EQ(s->titles(), (titles_t{"a", "b", "Intro", "d", "e", "Outro"}));
  EXPECT_EQ(seam.asked().back().default_text, "Intro");
  EXPECT_EQ(set().last_fademode, set().patch_at(5)->fade_mode_name());
  EXPECT_EQ(set().patch_at(5)->fade_in_ms(), 750);
}

TEST_F(GLSet, TilesAreDrawnWhileThePanelIsOpenAndARecallWaitsForIt) {
  const uint8_t red[4] = {255, 0, 0, 255};
  s->env.track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, red)), 0);
  s->env.track_manager->compose_tracks();
  s->env.track_manager->set_active_track(0);
  for (int i = 0; i < 3; ++i) {
    seam.push(wxID_OK, "p");
    set().store_snapshot(1);
  }
  ASSERT_EQ(set().patch_count(), 3u);
  const float w = 2.0f, a = w / 8.0f, b = w / 12.0f, e = (set().bbox.y2 - 1.0f) / 52.0f;
  const float tile_x = 15.0f + b + 8.0f * b * 0.3f;
  const float tile_y = 3.0f * a + e + 4.0f * e * 0.5f;
  render();
  EXPECT_EQ(at(tile_x, tile_y) & 0xffffff00u, 0xff000000u);  // the red preview

  // Collapsed: no tiles, and a recall waits.
  set().relayout(16.5f, 0.0f, 17.0f, 10.0f);
  ASSERT_TRUE(set().collapsed());
  set_env::now = 2000;
  set().set_value(2.0f);
  set_env::now = 2100;
  render();
  EXPECT_TRUE(s->loads.empty());
  EXPECT_NE(at(16.75f, tile_y) & 0xffffff00u, 0xff000000u);
  // Open again: the recall is carried out at the next drawing.
  set().panel_choice->tav_widget::set_value(1.0f);
  t_widget_command open;
  open.command = tav_set::link_panel_choice;
  open.kind = 1.0f;
  set().command(open);
  render();
  EXPECT_EQ(s->loads, std::vector<int>{2});
}

TEST_F(GLSet, ACollapsedEntryShowsThreeButtonsAndAClickTogglesItsExpansion) {
  seam.push(wxID_OK, "p");
  set().store_snapshot(0);
  tav_patch& p = *set().patches[0];
  render();
  // Collapsed: pause, stop, play drawn; delete and minimise not.
  auto drawn = [](tav_widget& w) {
    float e[4];
    w.get_window_extents(e);
    return e[2] > e[0];
  };
  set_widget_extents_pass_active(true);
  for (tav_widget* w :
       {static_cast<tav_widget*>(p.delete_button.get()), static_cast<tav_widget*>(p.minimise_button.get())})
    w->window_extents[0] = w->window_extents[2] = 0.0f;
  render();
  EXPECT_TRUE(drawn(*p.pause_button));
  EXPECT_TRUE(drawn(*p.stop_button));
  EXPECT_TRUE(drawn(*p.play_button));
  EXPECT_FALSE(drawn(*p.delete_button));
  EXPECT_FALSE(drawn(*p.minimise_button));
  EXPECT_TRUE(p.stop_button->running);  // the stop square
  EXPECT_TRUE(p.play_button->fixed_icon);

  // A click on the title is a click on the entry: it expands over 9 frames.
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(p.title_button.get()));
  t_widget_command click;
  click.command = tav_patch::link_title;
  click.kind = 1.0f;
  p.command(click);
  EXPECT_FLOAT_EQ(p.expansion_direction, 1.0f);
  for (int i = 0; i < 9; ++i) render();
  EXPECT_FLOAT_EQ(p.expansion, 1.0f);
  render();
  EXPECT_TRUE(drawn(*p.delete_button));
  EXPECT_TRUE(drawn(*p.minimise_button));
  EXPECT_TRUE(drawn(*p.fade_in));
  set_widget_extents_pass_active(false);
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
}
