// What remote controllers ask of a clip: its media, what it holds, its
// preview. Replies go out through the OSC reply channel.
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <editor/tav_clip.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_handle.h>
#include <media/tav_media_hooks.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <strings.h>

#include <vector>

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  // The length is tested first; for a text shorter than the tail the unsigned subtraction would
  // wrap round.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The media of a name a peer sent: an open one always, a new one only
// inside the show's media folders (the cache refuses and reports others).
tav_media_handle* remote_media(std::string name) {
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  if (cache == nullptr) return nullptr;
  // An open media is looked up under the name as sent and then under its normalised path, so that
  // a different spelling of the path does not lead to a new opening.
  if (tav_media_handle* open = cache->find_media(name)) return open;
  if (tav_media_handle* open = cache->find_media(tav_globalmediacache::normalise_path(name))) return open;
  return cache->get_media(name, false, tav_media_origin::remote);
}

}  // namespace

bool tav_clip::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  if (message.ArgumentCount() == 0) return tav_widget::on_osc_message(message, message_id);
  const std::string address = message.AddressPattern();
  tav_cached_media* m = media();
  // An address ending in "media" passes the whole message to the media. On an empty clip it falls
  // through and is read like any other message, its text as a command or a media name.
  if (m != nullptr && ends_with(address, "media")) {
    std::vector<std::string> arguments;
    auto arg = message.ArgumentsBegin();
    // When a message id is present it is the first argument, and is not part of the command.
    if (!message_id.empty() && arg != message.ArgumentsEnd()) ++arg;
    std::string command;
    for (; arg != message.ArgumentsEnd(); ++arg) {
      std::string text;
      if (arg->IsString())
        text = arg->AsStringUnchecked();
      else if (arg->IsFloat())
        text = std::to_string(arg->AsFloatUnchecked());
      else if (arg->IsInt32())
        text = std::to_string(arg->AsInt32Unchecked());
      // The first text becomes the command and the rest its arguments, numbers being turned into
      // text: "seek", 10, 0.5 gives the command "seek" with "10" and "0.500000".
      if (command.empty() && arguments.empty())
        command = text;
      else
        arguments.push_back(text);
    }
    return m->handle_command(arguments, command);
  }
  auto arg = message.ArgumentsBegin();
  if (!message_id.empty() && arg != message.ArgumentsEnd()) ++arg;
  if (arg == message.ArgumentsEnd() || !arg->IsString())
    return tav_widget::on_osc_message(message, message_id);
  const std::string text = arg->AsStringUnchecked();
  // The command words are compared without regard to case. Any other text is taken as the name of
  // a media to show.
  if (strcasecmp(text.c_str(), "clipinfo") == 0) {
    send_clip_info(address, message_id);
  } else if (strcasecmp(text.c_str(), "clear") == 0) {
    tav_singleton_hold<tav_config> config;
    // With the setting on, "clear" neither empties the clip nor sends a reply, yet the message
    // still counts as handled.
    if (!config->get_bool("/osc/", "ignore_old_FR", false)) {
      set_media(nullptr);
      send_clip_info(address, message_id);
    }
  } else if (strcasecmp(text.c_str(), "preview") == 0) {
    if (m != nullptr) send_preview(address, message_id, m->texture_scale_u(), m->texture_scale_v());
  } else {
    set_media(remote_media(text));
    // Sent after set_media, so that the reply describes the clip as it is now.
    send_clip_info(address, message_id);
  }
  return true;
}

size_t tav_clip::build_clip_info(char* buffer, size_t capacity, const std::string& address,
                                 const std::string& message_id) {
  tav_cached_media* m = media();
  // These values stand for a clip without media: both texts read "empty" and all numbers are 0.
  std::string state = "empty", name = "empty";
  int frames = 0, width = 0, height = 0, duration = 0;
  if (m != nullptr) {
    frames = static_cast<int>(m->frame_count());
    width = m->width();
    height = m->height();
    duration = static_cast<int>(m->frame_duration_ms());
    state = (m->get_kind() > 3 || m->is_released()) ? "cachecomplete" : "notcachecomplete";
    name = m->source_file.full_name();
  }
  try {
    osc::OutboundPacketStream packet(buffer, capacity);
    packet << osc::BeginBundle(1) << osc::BeginMessage("/tav/reply");
    if (!message_id.empty()) packet << message_id.c_str();
    // Receivers read the fields by position: the optional id, address, time tag, frames, width,
    // height, duration in milliseconds, state and name. A changed order would break them.
    packet << address.c_str() << osc::TimeTag(1) << frames << width << height << duration << state.c_str()
           << name.c_str() << osc::EndMessage << osc::EndBundle;
    return packet.Size();
  } catch (const osc::Exception&) {
    // The packet stream throws when the reply does not fit the buffer. The size 0 tells
    // send_clip_info to send nothing.
    return 0;
  }
}

void tav_clip::send_clip_info(const std::string& address, const std::string& message_id) {
  tav_osc_reply_sink* sink = osc_reply_sink();
  if (sink == nullptr) return;
  std::vector<char> buffer(8192);
  const size_t size = build_clip_info(buffer.data(), buffer.size(), address, message_id);
  if (size > 0) sink->send_reply(buffer.data(), size);
}
