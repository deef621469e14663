// The shared-memory bridges read back through their textures: the Jitter
// bridge against the external running in a writer process of its own, and
// the video bridge against segments written here as another program would.
// Every segment lives in a private folder under a private name prefix.
#include <app/tav_errors.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_mediaclassjitter.h>
#include <media/tav_videobridge.h>
#include <platform/tav_ipcmemory.h>
#include <sys/wait.h>
#include <tests/support/tav_bridge_namespace.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> texture_bytes(GLuint texture, int width, int height, GLenum format = GL_BGRA) {
  // Any format other than GL_BGRA is counted as three bytes per pixel, so a new format needs its
  // own size here or the read would run past the buffer.
  std::vector<uint8_t> bytes(size_t(width) * height * (format == GL_BGRA ? 4 : 3));
  glBindTexture(GL_TEXTURE_2D, texture);
  // With the default alignment of 4, rows whose length is no multiple of four would be padded and
  // the buffer would be too small for them.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
  return bytes;
}

bool all_bytes_are(const std::vector<uint8_t>& bytes, uint8_t value) {
  for (const uint8_t b : bytes)
    if (b != value) return false;
  // An empty read must not pass as a match, so no bytes at all gives false.
  return !bytes.empty();
}

// Runs the writer to its end: its exit status, or 128 + signal.
struct writer_run {
  int status = -1;
  std::string output;
};
writer_run run_writer(const std::string& arguments) {
  writer_run run;
  // Error output is folded into the pipe, so a failed assertion can print what the writer
  // complained about.
  FILE* pipe = popen((std::string(TAV_JITTER_WRITER) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) run.output += line;
  // pclose waits for the writer to end, so its frames are in the segment, or it is dead, by the
  // time this function returns.
  const int status = pclose(pipe);
  // popen goes through a shell, which may itself report a killed child as exit status 128 + signal
  // or be replaced by the child and die of the signal. Both paths give the same number here: 137
  // for SIGKILL.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return run;
}

// The lines report_error gives, in place of the log window.
class reported_lines : public tav_log_receiver {
public:
  void receive_log(wxLogLevel, const wxString& text, time_t) override { lines.push_back(text.ToStdString()); }
  bool has(const std::string& text) const {
    // The whole line must be equal; a part of it isn't enough.
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::vector<std::string> lines;
};

class GLBridge : public tav_gl_test {
protected:
  void SetUp() override {
    // The base fixture comes up first and goes down last, so the texture pool is made and deleted
    // while it is in place.
    tav_gl_test::SetUp();
    tav_globalmediacache::init_texture_pool();
    set_log_receiver(&reports);
  }
  void TearDown() override {
    // The receiver is a member of this fixture, so it is unhooked before the fixture is destroyed
    // and a later log line would reach a dead object.
    set_log_receiver(nullptr);
    tav_globalmediacache::delete_all_textures();
    tav_gl_test::TearDown();
  }
  // One frame as a layer asks for it: the texture drawn.
  static GLuint frame_of(tav_cached_media& media) {
    int texture = 0;
    media.get_frame_texture(texture, nullptr, 0);
    return static_cast<GLuint>(texture);
  }

  tav_test::bridge_namespace ns;
  reported_lines reports;
};

using GLJitterBridge = GLBridge;

}  // namespace

TEST_F(GLJitterBridge, ShowsTheNewestFrameOfAWriterProcess) {
  // The writer fills every byte of its frame with the given number, so one value is enough to
  // recognise a frame. It has to run before the reader opens, because a slot without frame data is
  // refused.
  writer_run first = run_writer("2 64 48 numbered 5");
  ASSERT_EQ(first.status, 0) << first.output;

  tav_mediaclassjitter media;
  ASSERT_TRUE(media.open("2")) << media.error_text;
  EXPECT_EQ(media.get_kind(), 8);
  EXPECT_EQ(media.get_shader_name(), "sys_jitter");
  // The shown name counts from one, the index from zero: index 2 is "Jitter 3".
  EXPECT_EQ(media.source_file.full_path(), "Jitter 3");
  EXPECT_EQ(media.width(), 64);
  EXPECT_EQ(media.height(), 48);
  EXPECT_EQ(media.frame_count(), 1u);
  EXPECT_FLOAT_EQ(media.frame_duration_ms(), 40.0f);
  EXPECT_EQ(media.mapped_bytes(), 64 * 48 * 4);
  EXPECT_EQ(media.stream().channels(), 4);

  GLuint texture = frame_of(media);
  ASSERT_NE(texture, tav_globalmediacache::placeholder_texture);
  EXPECT_TRUE(all_bytes_are(texture_bytes(texture, 64, 48), 5));

  // The writer comes back with later frames; the reader follows.
  writer_run second = run_writer("2 64 48 numbered 9");
  ASSERT_EQ(second.status, 0) << second.output;
  // The same open media is asked again; the second writer's frame arrives without a reopen.
  texture = frame_of(media);
  EXPECT_TRUE(all_bytes_are(texture_bytes(texture, 64, 48), 9));
  // Every take was posted back once: the writer's next try still succeeds.
  EXPECT_GE(ns.semaphore_value("tavoscope-jitter-bridge2"), 1);
}

TEST_F(GLJitterBridge, RefusedOpensSayWhy) {
  {
    tav_mediaclassjitter media;
    // Both ends of the index range give the same text, so -1 is also called too high.
    EXPECT_FALSE(media.open("4"));
    EXPECT_EQ(media.error_text, "jitter bridge: jitter bridge index is too high");
    EXPECT_EQ(ns.file_size("tavoscope-jitter-bridge"), -1) << "nothing is created for a bad index";
  }
  {
    tav_mediaclassjitter media;
    EXPECT_FALSE(media.open("-1"));
    EXPECT_EQ(media.error_text, "jitter bridge: jitter bridge index is too high");
  }
  {
    tav_mediaclassjitter media;
    // The order of these two opens matters. The first finds no control segment, fails and leaves
    // one of 4096 bytes behind; the second finds that segment but no frame size in it, and so
    // fails with another text.
    EXPECT_FALSE(media.open("0"));
    EXPECT_EQ(media.error_text, "jitter bridge: jitter must be started before tavoscope");
    EXPECT_EQ(ns.file_size("tavoscope-jitter-bridge"), 4096);
  }
  {
    tav_mediaclassjitter media;
    EXPECT_FALSE(media.open("0"));
    EXPECT_EQ(media.error_text, "jitter bridge: jitter must send video data before connect");
  }
  // The texts go to the log as well as into error_text, with the same wording.
  EXPECT_TRUE(reports.has("jitter bridge: jitter must be started before tavoscope"));
  EXPECT_TRUE(reports.has("jitter bridge: jitter must send video data before connect"));
  // Sizes the external never writes: the product could reach past the
  // data segment, so nothing is mapped.
  const int32_t refused[][2] = {{1024, 10}, {10, 5000}, {-64, 48}, {64, -1}, {INT32_MAX, INT32_MAX}};
  for (const auto& size : refused) {
    {
      IPCMemory control("tavoscope-jitter-bridge", 4096);
      ASSERT_NE(control.mapping(), nullptr);
      // The control segment starts with four bytes, followed by slots of 268 bytes with the width
      // at 260 and the height at 264. For slot 1 that is 4 + 268 + 260 = 532 and 536. The segment
      // object goes out of scope before the media opens, so the reader meets only what was left in
      // the file.
      std::memcpy(control.mapping() + 4 + 268 * 1 + 260, &size[0], 4);
      std::memcpy(control.mapping() + 4 + 268 * 1 + 264, &size[1], 4);
    }
    tav_mediaclassjitter media;
    EXPECT_FALSE(media.open("1")) << size[0] << " x " << size[1];
    EXPECT_EQ(media.error_text, "jitter bridge: jitter sent a frame size out of range");
    // The size is judged before the data segment is made, so a refused slot leaves no file for it.
    EXPECT_EQ(ns.file_size("tavoscope-jitter-bridge1"), -1);
  }
}

TEST_F(GLJitterBridge, AWriterThatDiesMidFrameLeavesTheReaderRunning) {
  ASSERT_EQ(run_writer("2 64 48 numbered 3").status, 0);
  tav_mediaclassjitter media;
  ASSERT_TRUE(media.open("2")) << media.error_text;
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 64, 48), 3));

  // The writer takes the segment, writes half a frame and is killed.
  writer_run dead = run_writer("2 64 48 die-mid-frame 4");
  ASSERT_EQ(dead.status, 128 + SIGKILL) << dead.output;
  // The dead writer took the semaphore and could not give it back, so the count stays at 0.
  EXPECT_EQ(ns.semaphore_value("tavoscope-jitter-bridge2"), 0);
  // The reader skips the held segment and keeps showing the last whole frame.
  for (int i = 0; i < 5; ++i) {
    const GLuint texture = frame_of(media);
    ASSERT_NE(texture, 0u);
    EXPECT_TRUE(all_bytes_are(texture_bytes(texture, 64, 48), 3));
  }
  // At least one skip is counted for each of the five requests, and the old picture stays in the
  // texture meanwhile.
  EXPECT_GE(media.frames_skipped(), 5);
  EXPECT_EQ(ns.semaphore_value("tavoscope-jitter-bridge2"), 0) << "nothing posted without a take";

  // A writer started again opens the segment (one post) and goes on.
  ASSERT_EQ(run_writer("2 64 48 numbered 7").status, 0);
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 64, 48), 7));
}

TEST_F(GLJitterBridge, SlotThatChangesSizeIsSkippedUntilItIsBack) {
  ASSERT_EQ(run_writer("0 32 16 numbered 2").status, 0);
  tav_mediaclassjitter media;
  ASSERT_TRUE(media.open("0")) << media.error_text;
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 32, 16), 2));
  // A larger matrix has another layout than the mapping was made for.
  ASSERT_EQ(run_writer("0 64 48 numbered 6").status, 0);
  // The counter is read just before one single request, so the difference must be exactly one.
  const long skipped = media.frames_skipped();
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 32, 16), 2));
  EXPECT_EQ(media.frames_skipped(), skipped + 1);
  ASSERT_EQ(run_writer("0 32 16 numbered 8").status, 0);
  // The mapping made for 32 x 16 was kept, so the reader goes on without a reopen once the slot
  // has that size again.
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 32, 16), 8));
}

// ---- video bridge -----------------------------------------------------------

namespace {

std::string bridge_xml(const std::string& attributes) {
  return "<?xml version=\"1.0\" ?>\n<TavoscopeBridge><Bridge " + attributes + "/></TavoscopeBridge>\n";
}

std::string attributes(const std::string& type, int index, int channels, int x, int y) {
  // The segment is named from type and index, such as "cam0"; the name attribute holds a space and
  // plays no part in it.
  return "type=\"" + type + "\" name=\"a camera\" index=\"" + std::to_string(index) + "\" channels=\"" +
         std::to_string(channels) + "\" sizeX=\"" + std::to_string(x) + "\" sizeY=\"" + std::to_string(y) +
         "\"";
}

t_videobridge_header make_header(const char* name, int channels, int x, int y) {
  // The braces clear the whole header first, so fields that aren't set below are zero in the file
  // and not leftovers from the stack.
  t_videobridge_header header{};
  std::snprintf(header.name, sizeof header.name, "%s", name);
  // The 19 bytes are the 18 characters of the text and its terminator.
  std::memcpy(header.magic, "ThisIsATAVVideoIPC", 19);
  header.channels = channels;
  header.size_x = x;
  header.size_y = y;
  // The total covers header and picture: four channels at 64 x 48 give 120 + 12288 = 12408 bytes.
  header.total_bytes = 120 + channels * x * y;
  header.header_bytes = 120;
  return header;
}

}  // namespace

class GLVideoBridgeFiles : public GLBridge {
protected:
  std::string description(const std::string& xml) {
    // The counter gives each description a file of its own, so one test can open several.
    const std::string path = folder.file("bridge" + std::to_string(++count) + ".tavbridge");
    tav_test::write_file(path, xml);
    return path;
  }
  // A segment as a writer that started first leaves it.
  void write_segment(const std::string& name, const t_videobridge_header& header, long file_bytes) {
    ns.track(name);
    std::vector<char> bytes(static_cast<size_t>(file_bytes), 0);
    // A file shorter than the header gets only the header's first bytes, which is how the 60-byte
    // segment below is made.
    std::memcpy(bytes.data(), &header, std::min<size_t>(sizeof header, bytes.size()));
    tav_test::write_file(ns.file(name), std::string(bytes.begin(), bytes.end()));
  }

  tav_test::temp_dir folder;
  int count = 0;
};

TEST_F(GLVideoBridgeFiles, DescriptionMapsItsSegmentAndStreamsPictures) {
  ns.track("cam0");
  tav_videobridge media;
  ASSERT_TRUE(media.open(description(bridge_xml(attributes("cam", 0, 4, 640, 480))))) << media.error_text;
  EXPECT_EQ(media.get_kind(), 10);
  EXPECT_EQ(media.frame_count(), 1u);
  EXPECT_FLOAT_EQ(media.frame_duration_ms(), 40.0f);
  EXPECT_EQ(media.segment_name(), "cam0");
  // 120 bytes of header and 640 * 480 * 4 = 1228800 of picture.
  EXPECT_EQ(media.mapped_bytes(), 1228920);
  EXPECT_EQ(ns.file_size("cam0"), 1228920);
  EXPECT_EQ(media.width(), 640);
  EXPECT_EQ(media.height(), 480);
  EXPECT_EQ(media.stream().channels(), 4);

  // A writer that starts second finds the reader's header and writes a picture.
  IPCMemory writer("cam0", 1228920);
  ASSERT_NE(writer.mapping(), nullptr);
  t_videobridge_header found;
  std::memcpy(&found, writer.mapping(), sizeof found);
  EXPECT_TRUE(tav_videobridge_layout::header_is_sound(found));
  EXPECT_STREQ(found.name, "cam0");
  EXPECT_EQ(found.size_x, 640);
  EXPECT_EQ(found.size_y, 480);
  EXPECT_EQ(found.total_bytes, 1228920);
  // The picture is written between take and post, so the reader can't be given a half-written one,
  // and the post hands the segment back.
  ASSERT_TRUE(writer.try_take());
  std::memset(writer.mapping() + 120, 0x5A, 640 * 480 * 4);
  writer.post();
  const GLuint texture = frame_of(media);
  ASSERT_NE(texture, tav_globalmediacache::placeholder_texture);
  EXPECT_TRUE(all_bytes_are(texture_bytes(texture, 640, 480), 0x5A));
}

TEST_F(GLVideoBridgeFiles, ThreeChannelsGiveABgrTexture) {
  ns.track("cam1");
  tav_videobridge media;
  ASSERT_TRUE(media.open(description(bridge_xml(attributes("cam", 1, 3, 64, 30))))) << media.error_text;
  EXPECT_EQ(media.mapped_bytes(), 120 + 64 * 30 * 3);
  EXPECT_EQ(media.stream().channels(), 3);
  IPCMemory writer("cam1", 120 + 64 * 30 * 3);
  ASSERT_TRUE(writer.try_take());
  // Three channels make a picture of 64 * 30 * 3 = 5760 bytes right after the header, and the
  // texture is read back with three bytes per pixel to match.
  std::memset(writer.mapping() + 120, 0x33, 64 * 30 * 3);
  writer.post();
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 64, 30, GL_BGR), 0x33));
}

TEST_F(GLVideoBridgeFiles, AnExistingHeaderWins) {
  // The segment says 320 x 240 while the description asks for 640 x 480. Size, mapping and stream
  // must follow the segment, since its writer has already laid it out.
  write_segment("cam2", make_header("cam2", 4, 320, 240), 120 + 320 * 240 * 4);
  tav_videobridge media;
  ASSERT_TRUE(media.open(description(bridge_xml(attributes("cam", 2, 4, 640, 480))))) << media.error_text;
  EXPECT_EQ(media.width(), 320);
  EXPECT_EQ(media.height(), 240);
  EXPECT_EQ(media.mapped_bytes(), 120 + 320 * 240 * 4);
  EXPECT_EQ(ns.file_size("cam2"), 120 + 320 * 240 * 4) << "the writer's file is not grown";
  EXPECT_EQ(media.stream().width(), 320);
}

TEST_F(GLVideoBridgeFiles, BadDescriptionsAreRefusedWithTheirText) {
  // One text covers the whole group of bad attributes. Two rows are easy to break: -64 x -48 has a
  // positive product, so each side must be checked by itself, and 100000 x 100000 goes far beyond
  // 32 bits, so the product can't be formed in an int first.
  const std::string no_sizes = "No sizes, no type or typename too long";
  const struct {
    std::string xml;
    std::string text;
  } cases[] = {
      {"<?xml version=\"1.0\" ?>\n<Other><Bridge/></Other>\n", "Malformed XML: TavoscopeBridge not defined"},
      {"<?xml version=\"1.0\" ?>\n<TavoscopeBridge><Other/></TavoscopeBridge>\n",
       "Malformed XML: Bridge not defined"},
      {bridge_xml(attributes("../x", 0, 4, 64, 48)), no_sizes},
      {bridge_xml(attributes("a/b", 0, 4, 64, 48)), no_sizes},
      {bridge_xml(attributes("", 0, 4, 64, 48)), no_sizes},
      {bridge_xml(attributes(std::string(31, 't'), 0, 4, 64, 48)), no_sizes},
      {bridge_xml(attributes("cam", 0, 0, 64, 48)), no_sizes},
      {bridge_xml(attributes("cam", 0, 5, 64, 48)), no_sizes},
      {bridge_xml(attributes("cam", 0, 4, 0, 48)), no_sizes},
      {bridge_xml(attributes("cam", 0, 4, -64, -48)), no_sizes},
      {bridge_xml(attributes("cam", 0, 4, 100000, 100000)), no_sizes},
      {bridge_xml("type=\"cam\" index=\"0\""), no_sizes},
      {"not xml at all <", ""},
  };
  for (const auto& c : cases) {
    tav_videobridge media;
    EXPECT_FALSE(media.open(description(c.xml))) << c.xml;
    EXPECT_EQ(media.error_text, c.text) << c.xml;
  }
  EXPECT_EQ(ns.file_size("cam0"), -1) << "no refused description creates a segment";
  // The type "../x" with index 0 would make a name ending in "x0", so that file is looked for too.
  EXPECT_EQ(ns.file_size("x0"), -1);

  // 30 characters and the index make the 31 the name field holds.
  const std::string longest(30, 't');
  ns.track(longest + "0");
  tav_videobridge media;
  EXPECT_TRUE(media.open(description(bridge_xml(attributes(longest, 0, 4, 8, 8))))) << media.error_text;
}

TEST_F(GLVideoBridgeFiles, UnusableSegmentsAreNeverMapped) {
  t_videobridge_header wrong_magic = make_header("cam3", 4, 64, 48);
  // The 14 bytes include the terminator, so as a string the field reads "SomethingElse" although
  // the tail of the old text is still behind it.
  std::memcpy(wrong_magic.magic, "SomethingElse", 14);
  write_segment("cam3", wrong_magic, 120 + 64 * 48 * 4);
  // A header that promises more than the file holds, and a file shorter
  // than a header.
  write_segment("cam4", make_header("cam4", 4, 640, 480), 1000);
  write_segment("cam5", make_header("cam5", 4, 640, 480), 60);
  t_videobridge_header disagreeing = make_header("cam6", 4, 64, 48);
  // The file is as long as this total claims, so length alone would let it pass; what gives it
  // away is that 4 channels at 64 x 48 need 12408 bytes and not 1228920.
  disagreeing.total_bytes = 120 + 640 * 480 * 4;
  write_segment("cam6", disagreeing, 120 + 640 * 480 * 4);
  ns.track("cam7");
  // A link and a directory stand where a segment file is expected; both must fail like the damaged
  // files.
  ASSERT_EQ(symlink(ns.file("cam3").c_str(), ns.file("cam7").c_str()), 0);
  ns.track("cam8");
  ASSERT_EQ(mkdir(ns.file("cam8").c_str(), 0700), 0);

  // Each description is valid in itself, so the refusal comes from what is already present under
  // the segment's name.
  for (int index = 3; index <= 8; ++index) {
    tav_videobridge media;
    EXPECT_FALSE(media.open(description(bridge_xml(attributes("cam", index, 4, 64, 48))))) << index;
    EXPECT_EQ(media.error_text, "cannot create ipc") << index;
    EXPECT_EQ(media.mapped_bytes(), 0) << index;
  }
  EXPECT_EQ(ns.file_size("cam4"), 1000) << "a short file is left as it is";
  EXPECT_EQ(ns.file_size("cam5"), 60);
}

TEST_F(GLVideoBridgeFiles, PicturesStopWhileTheHeaderDescribesAnotherOne) {
  ns.track("cam9");
  tav_videobridge media;
  ASSERT_TRUE(media.open(description(bridge_xml(attributes("cam", 9, 4, 16, 16))))) << media.error_text;
  IPCMemory writer("cam9", 120 + 16 * 16 * 4);
  std::memset(writer.mapping() + 120, 0x11, 16 * 16 * 4);
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 16, 16), 0x11));
  int32_t wider = 32;
  // Offset 0x68 is the width in the header. Changing it alone makes the header disagree with the
  // 16 x 16 picture that was mapped, so the new 0x22 bytes must not be shown and the texture keeps
  // 0x11.
  std::memcpy(writer.mapping() + 0x68, &wider, 4);
  std::memset(writer.mapping() + 120, 0x22, 16 * 16 * 4);
  EXPECT_TRUE(all_bytes_are(texture_bytes(frame_of(media), 16, 16), 0x11));
}
