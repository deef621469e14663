// The SWF kit: headers, the timeline and display list, shapes, damaged files,
// and the files our test writer makes read back by an independent parser.
#include <gtest/gtest.h>
#include <platform/swf/tav_swf_movie.h>
#include <platform/swf/tav_swf_player.h>
#include <tests/support/tav_swf_writer.h>
#include <tests/support/tav_test_support.h>

#include <array>
#include <cstdio>
#include <cstdlib>

using swf_test::shape_path;
using swf_test::swf_writer;
using namespace tav_swf;

namespace {

std::shared_ptr<movie_definition> load(const swf_writer& writer, bool compressed = false) {
  std::string error;
  auto movie = movie_definition::create_from_memory(writer.finish(compressed), &error);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. A null movie is recorded with its error text and still returned.
  EXPECT_NE(movie, nullptr) << error;
  return movie;
}

// Two shapes over three frames: place both, move the second, remove the first.
swf_writer timeline_movie(double fps = 10) {
  swf_writer w(8, 64, 48, fps);
  w.background(0, 128, 0);
  w.shape(1, shape_path::rectangle(10, 10, 20, 20), {255, 0, 0, 255}, 2, {0, 0, 0, 255});
  w.shape(2, shape_path::circle(45, 30, 10), {0, 0, 255, 255});
  w.place(1, 1);
  w.place(2, 2);
  w.show_frame();
  // Given in pixels, while the kit stores twips, 20 to a pixel: the matrix of depth 2 ends at
  // -100, 60.
  w.move(2, -5, 3);
  w.show_frame();
  w.remove(1);
  w.show_frame();
  return w;
}

TEST(SwfHeaders, PlainAndCompressedFilesGiveTheirInformation) {
  for (bool compressed : {false, true}) {
    // The last argument is the frame count written into the header. It says 7 although one frame
    // follows, so the test shows that the information comes from the header and not from counting
    // tags.
    swf_writer w(6, 320, 240, 24.5, 7);
    w.show_frame();
    std::string error;
    const t_movie_info info = parse_movie_info(w.finish(compressed), &error);
    EXPECT_EQ(info.version, 6) << error;
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_DOUBLE_EQ(info.frames_per_second, 24.5);
    EXPECT_EQ(info.frame_count, 7);
    EXPECT_EQ(info.compressed, compressed);
  }
}

TEST(SwfHeaders, UnreadableFilesReportVersionZero) {
  std::vector<uint8_t> version0 = swf_writer(0, 10, 10, 12).finish(false);
  std::vector<uint8_t> lzma = swf_writer(13, 10, 10, 12).finish(false);
  // Only the first signature byte is changed; it alone makes the file count as LZMA, and the body
  // is never unpacked.
  lzma[0] = 'Z';
  std::vector<uint8_t> bad_zlib = swf_writer(8, 10, 10, 12).finish(true);
  // The first 8 bytes, signature, version and length, are stored uncompressed. Damage starts after
  // them so that the header is accepted and the failure arises in the zlib body.
  for (size_t i = 8; i < bad_zlib.size(); ++i) bad_zlib[i] ^= 0x5A;
  std::vector<uint8_t> huge = swf_writer(8, 10, 10, 12).finish(false);
  // The length is little-endian in bytes 4 to 7, so this is its highest byte.
  huge[7] = 0x7F;  // a length of two gigabytes
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* error;
  } rows[] = {
      {"version 0", version0, "SWF version 0"},
      {"no SWF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not an SWF file"},
      {"too short", {'F', 'W', 'S', 8}, "file too short for an SWF header"},
      {"LZMA", lzma, "LZMA-compressed SWF files are not supported"},
      {"damaged zlib", bad_zlib, "damaged compressed SWF body"},
      {"huge length", huge, "bad SWF file length"},
  };
  for (const auto& r : rows) {
    std::string error;
    EXPECT_EQ(parse_movie_info(r.file, &error).version, 0) << r.what;
    EXPECT_EQ(error, r.error) << r.what;
    // The error argument is optional, and the loader refuses the same files as the header reader.
    EXPECT_EQ(movie_definition::create_from_memory(r.file), nullptr) << r.what;
  }
  std::string error;
  EXPECT_EQ(read_movie_info("/nonexistent/movie.swf", &error).version, 0);
}

TEST(SwfTimeline, PlaceMoveAndRemoveBuildTheDisplayList) {
  auto movie = load(timeline_movie());
  ASSERT_EQ(movie->frames().size(), 3u);
  EXPECT_EQ(movie->shape_count(), 2u);
  EXPECT_EQ(movie->background(), (t_rgba{0, 128, 0, 255}));
  // A new instance already stands on frame 0 with its tags applied, so the list is filled before
  // any goto_frame.
  movie_instance play(movie);
  ASSERT_EQ(play.display_list().size(), 2u);
  EXPECT_EQ(play.display_list().at(2).matrix.tx, 0);
  play.goto_frame(1);
  EXPECT_EQ(play.display_list().at(2).matrix.tx, -100);  // twips
  EXPECT_EQ(play.display_list().at(2).matrix.ty, 60);
  play.goto_frame(2);
  // The display list is keyed by depth, not by shape id; here the two numbers happen to be equal.
  EXPECT_EQ(play.display_list().count(1), 0u);
  play.goto_frame(0);  // backwards: rebuilt from the start
  EXPECT_EQ(play.display_list().size(), 2u);
  EXPECT_EQ(play.display_list().at(2).matrix.tx, 0);
  // A frame past the end is limited to the last one, index 2 of three frames.
  play.goto_frame(99);
  EXPECT_EQ(play.current_frame(), 2);
}

TEST(SwfTimeline, TimeAdvancesFramesAndLoops) {
  auto movie = load(timeline_movie(10));
  movie_instance play(movie);
  // At 10 frames per second a frame lasts 0.1 s. 0.05 is too little, but the time is kept: with
  // 0.06 more it reaches 0.11 and frame 1 appears. Another 0.2 makes two more steps, through frame
  // 2 and round to frame 0, which sets the loop flag.
  play.advance(0.05);
  EXPECT_EQ(play.current_frame(), 0);
  play.advance(0.06);
  EXPECT_EQ(play.current_frame(), 1);
  EXPECT_FALSE(play.has_looped());
  play.advance(0.2);
  EXPECT_EQ(play.current_frame(), 0);
  EXPECT_TRUE(play.has_looped());
  play.restart();
  EXPECT_FALSE(play.has_looped());
  play.advance(3600.0);  // a long stall counts as a loop, not as 36000 frames
  EXPECT_TRUE(play.has_looped());

  auto still = load(timeline_movie(0));
  movie_instance stopped(still);
  stopped.advance(10.0);  // no frame rate: the movie stands
  EXPECT_EQ(stopped.current_frame(), 0);
  EXPECT_FALSE(stopped.has_looped());
}

// Stands in for a renderer: it copies what display() hands over, so a test can examine it
// afterwards. Fills, lines and videos are appended on every display and are not emptied by
// begin_display, so a test that displays repeatedly must clear them itself. line_width keeps just
// the last line's width.
class recording_handler : public render_handler {
public:
  void begin_display(t_rgba bg, int, int, int w, int h) override {
    background = bg;
    width = w;
    height = h;
  }
  void draw_fill(const std::vector<t_segment>& s, t_rgba c) override { fills.push_back({s, c}); }
  void draw_line(const std::vector<t_segment>& s, float w, t_rgba c) override {
    lines.push_back({s, c});
    line_width = w;
  }
  void end_display() override { ++displays; }
  void draw_video(const t_video_stream& stream, int picture, const t_point corners[4], t_rgba) override {
    // The corners parameter is really a pointer, so the four points are copied one by one to
    // outlive the call.
    videos.push_back({stream.id, picture, {corners[0], corners[1], corners[2], corners[3]}});
  }

  struct path {
    std::vector<t_segment> segments;
    t_rgba color;
  };
  t_rgba background;
  int width = 0, height = 0, displays = 0;
  float line_width = 0;
  std::vector<path> fills, lines;
  struct video {
    uint16_t stream;
    int picture;
    std::array<t_point, 4> corners;
  };
  std::vector<video> videos;
};

// A video object placed without a ratio shows the stream's latest picture
// up to the frame shown, also when the movie goes back; the handler gets
// the picture's quad in viewport pixels.
TEST(SwfVideo, TheLatestPictureOfTheStreamIsShownWhereItIsPlaced) {
  swf_writer w(8, 64, 48, 10);
  w.video_stream(7, 4, 32, 24);
  // Depth 1 shows stream 7 with its top left corner at pixel 10, 5.
  w.place(1, 7, 10, 5);
  w.video_frame(7, 0);
  w.show_frame();
  w.video_frame(7, 1);
  w.show_frame();
  w.show_frame();       // no picture arrives: the last one stays
  w.video_frame(7, 9);  // past the stream's length: its last picture
  w.show_frame();
  auto movie = load(w);
  ASSERT_TRUE(movie->has_video());
  const t_video_stream* stream = movie->video_stream(7);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->frame_count, 4);
  EXPECT_EQ(stream->width, 32);
  EXPECT_EQ(stream->codec, 2);
  // The lookup goes by stream id; 1 is merely the depth it was placed at.
  EXPECT_EQ(movie->video_stream(1), nullptr);
  movie_instance instance(movie);
  recording_handler handler;
  // The handler is registered for the whole kit, not for one instance, and by address. It is a
  // local object, so it has to be unregistered before it is destroyed.
  set_render_handler(&handler);
  // Frame 2 brings no picture and keeps 1; frame 3 asks for 9 and gets 3, the last of four. The
  // final two rows go backwards, where a picture merely remembered from the previous frame would
  // be wrong.
  const struct { int frame, picture; } rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {2, 1}, {0, 0}};
  for (const auto& r : rows) {
    instance.goto_frame(r.frame);
    EXPECT_EQ(instance.video_picture_at(1), r.picture) << r.frame;
    // Leaves exactly one entry per display, so the size check below holds on every pass.
    handler.videos.clear();
    instance.set_display_viewport(0, 0, 128, 96);  // twice the movie's size
    instance.display();
    ASSERT_EQ(handler.videos.size(), 1u) << r.frame;
    EXPECT_EQ(handler.videos[0].picture, r.picture);
  }
  // From the last row, frame 0. Corner 0 is the placement doubled, 10, 5 to 20, 10. Corner 2 lies
  // opposite: (10 + 32) * 2 = 84 and (5 + 24) * 2 = 58.
  const auto& c = handler.videos[0].corners;
  EXPECT_FLOAT_EQ(c[0].x, 20.0f);
  EXPECT_FLOAT_EQ(c[0].y, 10.0f);
  EXPECT_FLOAT_EQ(c[2].x, 84.0f);
  EXPECT_FLOAT_EQ(c[2].y, 58.0f);
  EXPECT_EQ(instance.video_picture_at(2), -1);  // nothing there
  set_render_handler(nullptr);
}

TEST(SwfShapes, OutlinesReachTheHandlerInViewportPixels) {
  swf_writer w(8, 64, 48, 12);
  w.shape(1, shape_path::rectangle(10, 10, 20, 20), {255, 0, 0, 255}, 2, {0, 0, 0, 255});
  w.shape(2, shape_path::circle(45, 30, 10), {0, 0, 255, 128});
  w.place(1, 1);
  w.place(2, 2);
  // Changes the colour at depth 2 for drawing only: the shape's own fill stays 0, 0, 255, while
  // the handler receives 10, 20, 30. The alpha of 128 is kept in both.
  w.recolor(2, 0, 10, 20, 30);
  w.show_frame();
  auto movie = load(w);
  const t_shape* rect = movie->shape(1);
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->fills.size(), 1u);
  EXPECT_EQ(rect->fills[0].segments.size(), 4u);
  ASSERT_EQ(rect->lines.size(), 1u);
  // Widths are in twips as well: 2 pixels are 40.
  EXPECT_EQ(rect->lines[0].width, 40.0f);
  ASSERT_NE(movie->shape(2), nullptr);
  // Each of the circle's eight curves is replaced by 12 straight pieces, 96 segments in all.
  EXPECT_EQ(movie->shape(2)->fills[0].segments.size(), 8u * 12u);  // flattened curves
  EXPECT_EQ(movie->shape(2)->fills[0].color, (t_rgba{0, 0, 255, 128}));

  recording_handler handler;
  set_render_handler(&handler);
  movie_instance play(movie);
  play.set_display_viewport(0, 0, 128, 96);  // twice the movie's size
  play.display();
  // Unregistered as soon as the drawing is done; the checks below need only the recorded copies.
  set_render_handler(nullptr);
  EXPECT_EQ(handler.displays, 1);
  EXPECT_EQ(handler.background, (t_rgba{255, 255, 255, 255}));  // no background tag: white
  ASSERT_EQ(handler.fills.size(), 2u);
  // The viewport doubles everything: the left edge at 10 goes to 20, the right edge at 30, where
  // the second segment starts, to 60, and the line width of 2 to 4.
  EXPECT_FLOAT_EQ(handler.fills[0].segments[0].from.x, 20.0f);
  EXPECT_FLOAT_EQ(handler.fills[0].segments[1].from.x, 60.0f);
  EXPECT_FLOAT_EQ(handler.line_width, 4.0f);
  EXPECT_EQ(handler.fills[1].color, (t_rgba{10, 20, 30, 128}));  // colour transform of frame 1
}

TEST(SwfDamage, EveryTruncationOfAFileIsReadSafely) {
  swf_writer w = timeline_movie();
  w.opaque_tag(12, 80);  // an action block, skipped
  w.show_frame();
  const std::vector<uint8_t> file = w.finish(false);
  auto whole = movie_definition::create_from_memory(file);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->frames().size(), 4u);
  // The loop has no expectations of its own: a cut file may be refused or may load with fewer
  // frames, and a bad read would show as a crash. Playing what loads matters, since frame 3 may no
  // longer exist in it.
  for (size_t length = 0; length < file.size(); ++length) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(length));
    auto movie = movie_definition::create_from_memory(cut);
    if (movie == nullptr) continue;
    movie_instance play(movie);
    play.goto_frame(3);
    play.advance(1.0);
  }
  // Flipped bytes inside the tags: parsed or refused, never read past.
  for (size_t at = 21; at < file.size(); at += 3) {
    std::vector<uint8_t> bent = file;
    // Each pass inverts one byte in a fresh copy, so the damage does not add up.
    bent[at] ^= 0xFF;
    auto movie = movie_definition::create_from_memory(bent);
    if (movie != nullptr) movie_instance(movie).goto_frame(3);
  }
}

TEST(SwfVariables, PathsOfTheMainTimelineNameOneVariable) {
  movie_instance play(load(timeline_movie()));
  // A variable that was never set reads as empty text rather than failing.
  EXPECT_EQ(play.get_variable("score"), "");
  play.set_variable("score", "12");
  EXPECT_EQ(play.get_variable("/:score"), "12");
  EXPECT_EQ(play.get_variable("_root.score"), "12");
  // Written under one spelling and read under another: all of them must reach the same stored
  // value, not separate copies.
  play.set_variable("_level0.score", "13");
  EXPECT_EQ(play.get_variable("score"), "13");
  play.notify_mouse(3, 4, 1);
  // Packs three single-digit values into one comparison: 3 * 100 + 4 * 10 + 1 = 341.
  EXPECT_EQ(play.mouse_x() * 100 + play.mouse_y() * 10 + play.mouse_buttons(), 341);
}

// An independent reader of SWF files (Debian's python3-yaswfp) sees in our
// test files what the kit sees.
TEST(SwfIndependentParser, AgreesOnHeaderTagsAndShapes) {
  // Debian's own interpreter, where the package installs (a python3 of
  // another installation earlier on PATH would not see it).
  std::string python;
  // The first interpreter that can import the module wins; once python is set, the remaining
  // candidates are not tried.
  for (const char* candidate : {"/usr/bin/python3", "python3"})
    if (python.empty() &&
        std::system((std::string(candidate) + " -c 'import yaswfp' 2>/dev/null").c_str()) == 0)
      python = candidate;
  if (python.empty()) GTEST_SKIP() << "python3-yaswfp not installed";
  tav_test::temp_dir dir;
  for (bool compressed : {false, true}) {
    const std::string path = dir.path() + (compressed ? "/c.swf" : "/f.swf");
    ASSERT_TRUE(timeline_movie().save(path, compressed));
    // Prints the header, then all tag names on one line, then a line per shape with its id, edge
    // count, first fill colour and the deltas of its straight edges. TypeFlag 1 keeps edges and
    // leaves out style changes.
    const std::string script =
        "import sys\n"
        "from yaswfp import swfparser\n"
        "p = swfparser.parsefile(sys.argv[1])\n"
        "h = p.header\n"
        "print(h.Signature, h.Version, h.FrameRate, h.FrameCount, h.FrameSize[1], h.FrameSize[3])\n"
        "print(' '.join(t.name for t in p.tags))\n"
        "for t in p.tags:\n"
        "    if t.name == 'DefineShape3':\n"
        "        s = t.Shapes\n"
        "        edges = [r for r in s.ShapeRecords if r.TypeFlag == 1]\n"
        "        straight = ' '.join('%d,%d' % (r.DeltaX, r.DeltaY) for r in edges if r.StraightFlag)\n"
        "        print(t.ShapeId, len(edges), list(s.FillStyles.FillStyles[0].Color), straight)\n";
    const std::string script_path = dir.path() + "/read.py";
    FILE* f = std::fopen(script_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    // Closing flushes the buffered script; Python would otherwise find an empty or partial file.
    std::fclose(f);
    const std::string out_path = dir.path() + "/out.txt";
    // std::system returns only a status, so the output travels through a file. A script that
    // raises an exception ends with a nonzero status and fails here.
    ASSERT_EQ(std::system((python + " " + script_path + " " + path + " > " + out_path).c_str()), 0);
    const std::string out = tav_test::read_file(out_path);
    auto movie = movie_definition::create(path);
    ASSERT_NE(movie, nullptr);
    const t_movie_info& info = movie->info();
    // Rebuilds the parser's first line from the kit's values. The parser reports the raw fields:
    // the rate in 8.8 fixed point, 10 * 256 = 2560, and the size in twips, 64 * 20 = 1280 by 48 *
    // 20 = 960.
    const std::string header = std::string(compressed ? "CWS" : "FWS") + " " + std::to_string(info.version) +
                               " " + std::to_string(static_cast<int>(info.frames_per_second * 256)) + " " +
                               std::to_string(info.frame_count) + " " + std::to_string(info.width * 20) +
                               " " + std::to_string(info.height * 20) + "\n";
    EXPECT_EQ(out.substr(0, header.size()), header);
    EXPECT_NE(out.find("SetBackgroundColor DefineShape3 DefineShape3 PlaceObject2 PlaceObject2 ShowFrame "
                       "PlaceObject2 ShowFrame RemoveObject2 ShowFrame"),
              std::string::npos)
        << out;
    // The rectangle's four edges in twips, the circle's eight curves.
    EXPECT_NE(out.find("\n1 4 [255, 0, 0, 255] 400,0 0,400 -400,0 0,-400\n"), std::string::npos) << out;
    // A circle has no straight edges, so the list after the colour is empty and the line ends in a
    // blank.
    EXPECT_NE(out.find("\n2 8 [0, 0, 255, 255] \n"), std::string::npos) << out;
    EXPECT_EQ(movie->shape(1)->fills[0].segments.size(), 4u);
    // The parser counts the curves as stored, 8, while the kit holds them already flattened.
    EXPECT_EQ(movie->shape(2)->fills[0].segments.size(), 8u * 12u);
  }
}

}  // namespace

namespace {

// A video SWF as FFmpeg's muxer writes it: the kit reads its header, its
// timeline and its stream, and each frame shows the picture its ratio names.
TEST(SwfFromFfmpeg, VideoFilesAreReadAndFlagged) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  tav_test::temp_dir dir;
  const std::string path = dir.file("ffmpeg.swf");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 -c:v flv1 '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string error;
  const t_movie_info info = read_movie_info(path, &error);
  EXPECT_GT(info.version, 0) << error;
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_DOUBLE_EQ(info.frames_per_second, 10.0);
  EXPECT_EQ(info.frame_count, 5);
  auto movie = movie_definition::create(path, &error);
  ASSERT_NE(movie, nullptr) << error;
  EXPECT_TRUE(movie->has_video());
  EXPECT_EQ(movie->frames().size(), 5u);
  ASSERT_EQ(movie->video_streams().size(), 1u);
  // The muxer picks the stream id, so the test takes the only entry instead of assuming a number;
  // the depth below is found in the same way.
  const t_video_stream& stream = movie->video_streams().begin()->second;
  EXPECT_EQ(stream.width, 64);
  EXPECT_EQ(stream.height, 48);
  EXPECT_EQ(stream.frame_count, 5);
  movie_instance instance(movie);
  ASSERT_EQ(instance.display_list().size(), 1u);
  const uint16_t depth = instance.display_list().begin()->first;
  // Jumps forwards and backwards. The file carries one picture per frame, so the picture index
  // must equal the frame index.
  for (int frame : {0, 3, 1, 4}) {
    instance.goto_frame(frame);
    EXPECT_EQ(instance.video_picture_at(depth), frame);
  }
}

}  // namespace
