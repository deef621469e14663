// The clip's OSC interface with a sink that records the replies.
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <widgets/tav_dropdown.h>

#include <filesystem>
#include <fstream>

#include "fake_media_cache.h"

namespace fs = std::filesystem;

namespace {

struct recording_sink : tav_osc_reply_sink {
  // Copies the bytes, so a test can still read a reply after send_reply has returned.
  void send_reply(const char* packet, size_t size) override { packets.emplace_back(packet, packet + size); }
  std::vector<std::vector<char>> packets;
};

// The arguments of the one message of a reply bundle, as text.
std::vector<std::string> reply_arguments(const std::vector<char>& packet) {
  std::vector<std::string> out;
  osc::ReceivedPacket received(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
  EXPECT_TRUE(received.IsBundle());
  osc::ReceivedBundle bundle(received);
  // Reads the first element alone and needs the bundle to hold at least one.
  osc::ReceivedMessage message(*bundle.ElementsBegin());
  // The address pattern takes index 0, so the message's first argument is at index 1 of the
  // result.
  out.push_back(message.AddressPattern());
  for (auto arg = message.ArgumentsBegin(); arg != message.ArgumentsEnd(); ++arg) {
    if (arg->IsString())
      out.push_back(arg->AsStringUnchecked());
    else if (arg->IsInt32())
      out.push_back(std::to_string(arg->AsInt32Unchecked()));
    else if (arg->IsTimeTag())
      out.push_back("t" + std::to_string(arg->AsTimeTagUnchecked()));
    else
      out.push_back("?");
  }
  return out;
}

class ClipOsc : public ::testing::Test {
protected:
  void SetUp() override {
    // The kind must be registered and the cache running before a test opens a ".fake" file. The
    // sizes chosen here, 250 frames of 720x576 at 40 ms, are the numbers expected in the replies.
    media.start([] { return std::make_unique<fake_media>(250, 40.0f, media_kind_quicktime, 720, 576); });
    set_osc_reply_sink(&sink);
    inside = touch_file((fs::path(folder.path()) / "show" / "in.fake").string());
    outside = touch_file((fs::path(folder.path()) / "elsewhere" / "out.fake").string());
    // Just the "show" folder is listed, which makes the file under "elsewhere" the refused one.
    tav_globalmediacache::set_media_folders({folder.path() + "/show"});
    clip = new tav_clip();
  }
  void TearDown() override {
    // The sink is a member of the fixture and dies with it, so the global pointer is withdrawn
    // first.
    set_osc_reply_sink(nullptr);
    tav_globalmediacache::set_media_folders({});
    // Also deletes the clip, by destroying the widget registry before the cache goes.
    media.stop();
  }
  // Sends a message with an optional identifier and one string argument.
  bool send(const std::string& address, const char* text, const std::string& id = "") {
    // Address, identifier and text must fit in this buffer together; oscpack throws when a message
    // outgrows it.
    char buffer[1024];
    osc::OutboundPacketStream out(buffer, sizeof buffer);
    out << osc::BeginMessage(address.c_str());
    // The identifier travels as the message's first argument and is handed to on_osc_message
    // separately as well.
    if (!id.empty()) out << id.c_str();
    if (text) out << text;
    out << osc::EndMessage;
    osc::ReceivedPacket packet(out.Data(), static_cast<osc::osc_bundle_element_size_t>(out.Size()));
    return clip->on_osc_message(osc::ReceivedMessage(packet), id);
  }

  // Declared first, so destroyed last. By then media.stop() has destroyed the registry, and the
  // environment's destructor checks for that.
  clip_env env;
  tav_test::temp_dir folder;
  fake_media_cache media;
  recording_sink sink;
  std::string inside, outside;
  tav_clip* clip = nullptr;
};

TEST_F(ClipOsc, NoArgumentSetsTheValueToOne) {
  EXPECT_TRUE(send("/tav/clip", nullptr));
  EXPECT_DOUBLE_EQ(clip->value, 1.0);
  EXPECT_EQ(clip->media(), nullptr);
  EXPECT_TRUE(sink.packets.empty());
}

TEST_F(ClipOsc, ClipinfoOfAnEmptyClipInAnyCase) {
  EXPECT_TRUE(send("/tav/clip", "CLIPinfo"));
  ASSERT_EQ(sink.packets.size(), 1u);
  // Without an identifier the clip's address comes right after the reply address. Then follow the
  // time tag, frames, width, height, milliseconds per frame, cache state and file name; the last
  // two read "empty" without media.
  EXPECT_EQ(reply_arguments(sink.packets[0]), (std::vector<std::string>{"/tav/reply", "/tav/clip", "t1", "0",
                                                                        "0", "0", "0", "empty", "empty"}));
}

TEST_F(ClipOsc, AMediaNameInsideTheFoldersOpensAndIsDescribed) {
  EXPECT_TRUE(send("/tav/clip", inside.c_str(), "id7"));
  ASSERT_NE(clip->media(), nullptr);
  ASSERT_EQ(sink.packets.size(), 1u);
  // The identifier goes in front of the clip's address and moves every later field up by one, so
  // the cache state is at index 8 here and at index 7 in replies without one.
  EXPECT_EQ(reply_arguments(sink.packets[0]),
            (std::vector<std::string>{"/tav/reply", "id7", "/tav/clip", "t1", "250", "720", "576", "40",
                                      "notcachecomplete", "in.fake"}));
}

TEST_F(ClipOsc, AMediaNameOutsideTheFoldersIsRefusedUnlessAlreadyOpen) {
  // A refused name still counts as handled: the call returns true and a reply describes the clip,
  // which stays empty.
  EXPECT_TRUE(send("/tav/clip", outside.c_str()));
  EXPECT_EQ(clip->media(), nullptr);
  ASSERT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(reply_arguments(sink.packets[0])[7], "empty");

  // The operator opened it: a peer may then name it.
  std::string name = outside;
  ASSERT_NE(media.cache->get_media(name), nullptr);
  EXPECT_TRUE(send("/tav/clip", outside.c_str()));
  EXPECT_NE(clip->media(), nullptr);
}

TEST_F(ClipOsc, ClearAndPreview) {
  send("/tav/clip", inside.c_str());
  sink.packets.clear();
  EXPECT_TRUE(send("/tav/clip", "Clear"));
  EXPECT_EQ(clip->media(), nullptr);
  ASSERT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(reply_arguments(sink.packets[0])[7], "empty");
  // Without media a preview request sends nothing.
  EXPECT_TRUE(send("/tav/clip", "PREVIEW"));
  // The one packet is the reply to the clear before it.
  EXPECT_EQ(sink.packets.size(), 1u);
}

TEST_F(ClipOsc, ClearIsIgnoredWhenConfigured) {
  send("/tav/clip", inside.c_str());
  sink.packets.clear();
  env.config->set_bool("/osc/", "ignore_old_FR", true);
  // The message is still reported as handled, but the media stays and no reply goes out.
  EXPECT_TRUE(send("/tav/clip", "clear"));
  EXPECT_NE(clip->media(), nullptr);
  EXPECT_TRUE(sink.packets.empty());
}

}  // namespace

namespace {

// The settings panel's media lists show the cache's names and choose from them.
TEST_F(ClipOsc, MediaListsShowAndChooseOpenMedia) {
  std::string a = inside, b = outside;
  ASSERT_NE(media.cache->get_media(a), nullptr);
  // Opened through the cache itself, so the media folders do not matter for this file.
  ASSERT_NE(media.cache->get_media(b), nullptr);
  clip->build_settings_panel();
  ASSERT_EQ(clip->media_lists.size(), 5u);
  // The fake media are movies: the movies' list.
  tav_choice2& movies = *clip->media_lists[0];
  ASSERT_EQ(movies.element_count(), 2);
  // The order of the two names is not assumed: the chosen text is read back and compared with the
  // opened media's key.
  movies.select(1);
  const std::string chosen = movies.get_selected_text();
  clip->command({static_cast<float>(tav_clip::link_media_list_first + 0), 0, 0, 1});
  ASSERT_NE(clip->media(), nullptr) << "chosen: '" << chosen << "'";
  EXPECT_EQ(clip->media_handle()->key(), tav_globalmediacache::normalise_path(chosen));
  // Another media set from elsewhere is selected in its list.
  movies.select(0);
  clip->set_media(media.cache->find_media(tav_globalmediacache::normalise_path(chosen)));
  EXPECT_EQ(movies.get_selected_text(), chosen);
}

}  // namespace
