// The ".tvc" block file: the header byte for byte, the writer, and the
// scan of damaged files.
#include <media/tav_framecachefile.h>

#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace tav_framecache;

namespace {

using bytes = std::vector<uint8_t>;

// The golden byte table below spells out these values by hand, so a change here needs the same
// change there.
t_header sample_header() {
  t_header h;
  h.version = version_main_program;
  h.written_time = 0x01020304;
  h.frames = 20;
  h.codec = tag_dxt5;
  h.width = 1920;
  h.height = 1080;
  h.frame_duration_us = duration_us_from_ms(40.0f);
  h.source_name = "clip.mov";
  return h;
}

// Offset -> expected byte; every byte not listed must be zero.
std::map<size_t, uint8_t> golden_bytes() {
  // Numbers are stored low byte first: 0x32 then 0x0A reads as 0x0A32 = 2610, and 0x40 then 0x9C
  // as 0x9C40 = 40000. The bytes are written out by hand and not computed with the encoder's
  // helpers, so a mistake in those can't hide in the expectation.
  std::map<size_t, uint8_t> g;
  const char* product = "tavoscope";
  for (size_t i = 0; product[i]; ++i) g[i] = static_cast<uint8_t>(product[i]);
  g[0x20] = 4;  // format
  g[0x24] = 0x32;
  g[0x25] = 0x0A;  // 2610
  g[0x28] = 0x04;
  g[0x29] = 0x03;
  g[0x2A] = 0x02;
  g[0x2B] = 0x01;
  g[0x2C] = 20;  // frames
  g[0x30] = 0x4D;
  g[0x31] = 0x01;  // 333
  g[0x34] = 't';
  g[0x35] = 'a';
  g[0x36] = 'v';
  g[0x37] = '3';
  g[0x38] = 0x80;
  g[0x39] = 0x07;  // 1920
  g[0x3C] = 0x38;
  g[0x3D] = 0x04;  // 1080
  g[0x40] = 0x40;
  g[0x41] = 0x9C;  // 40000 us
  const char* name = "clip.mov";
  for (size_t i = 0; name[i]; ++i) g[0x44 + i] = static_cast<uint8_t>(name[i]);
  g[0x144] = 'o';
  g[0x145] = 's';
  g[0x146] = 'x';
  return g;
}

TEST(FrameCacheHeader, MatchesTheGoldenByteTable) {
  uint8_t raw[header_bytes];
  // The buffer starts as 0xEE so that a byte the encoder skips shows up: offsets missing from the
  // table must read zero, which holds only if encode_header writes the unused ones too.
  std::memset(raw, 0xEE, sizeof raw);
  encode_header(sample_header(), raw);
  const auto golden = golden_bytes();
  for (size_t i = 0; i < header_bytes; ++i) {
    const auto it = golden.find(i);
    EXPECT_EQ(raw[i], it == golden.end() ? 0 : it->second) << "offset 0x" << std::hex << i;
  }
  t_header back;
  ASSERT_TRUE(decode_header(raw, sizeof raw, back));
  EXPECT_EQ(back.product, "tavoscope");
  EXPECT_EQ(back.codec, "tav3");
  EXPECT_EQ(back.frames, 20);
  EXPECT_EQ(back.source_name, "clip.mov");
}

TEST(FrameCacheHeader, SourceNameFieldLimits) {
  t_header h = sample_header();
  // The name field runs from 0x44 to 0x143, 256 bytes, so 300 characters have to be cut. The
  // default form keeps 255 and a zero; the encoder's form uses the last byte as well. The check at
  // 0x144 shows that the long name doesn't run into the next field.
  h.source_name = std::string(300, 'x');
  uint8_t raw[header_bytes];
  encode_header(h, raw);
  EXPECT_EQ(raw[0x44 + 254], 'x');
  EXPECT_EQ(raw[0x44 + 255], 0) << "the main program keeps a terminator";
  h.terminate_source_name = false;  // the encoder's form
  encode_header(h, raw);
  EXPECT_EQ(raw[0x44 + 255], 'x');
  EXPECT_EQ(raw[0x144], 'o');
}

TEST(FrameCacheHeader, StandaloneEncoderBlocksReadBack) {
  tav_test::temp_dir dir;
  const std::string path = dir.file("__100.tvc");
  // Both passes use the same path, so the second one commits over the block left by the first.
  for (const bool lossless : {false, true}) {
    // Frame 117 lies in the block that starts at 100, and the media has 120 frames, so the header
    // announces 20 frames and not the full 50.
    const t_header h = encoder_header(path, 64, 32, 120, 33, 117, lossless);
    uint8_t raw[header_bytes];
    encode_header(h, raw);
    EXPECT_EQ(raw[0x24] | raw[0x25] << 8, 2604);
    EXPECT_EQ(raw[0x2C], 20) << "min(50, 120 - 100)";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 0x34), 4), lossless ? "tav4" : "tav2");
    EXPECT_EQ(raw[0x40] | raw[0x41] << 8 | raw[0x42] << 16, 33000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 0x44)), path);

    tav_framecache_writer writer;
    ASSERT_TRUE(writer.open(path));
    ASSERT_TRUE(writer.write_header(h));
    // Two arbitrary bytes are enough as a record, because the scan follows the end offsets and
    // doesn't unpack the data.
    const uint8_t data[2] = {7, 7};
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer.append_record(data, 2));
    ASSERT_TRUE(writer.commit());
    const std::string file = tav_test::read_file(path);
    const t_scan scan = scan_block(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 117, 120);
    EXPECT_EQ(scan.verdict, t_verdict::accepted);
    EXPECT_EQ(scan.records.size(), 20u);
    EXPECT_EQ(scan.lossless, lossless);
    EXPECT_DOUBLE_EQ(scan.frame_duration_ms, 33.0);
  }
  // A path of 256 bytes or more fills the name field without a terminator.
  uint8_t raw[header_bytes];
  encode_header(encoder_header(std::string(300, 'p'), 8, 8, 1, 40, 0, false), raw);
  EXPECT_EQ(raw[0x44 + 255], 'p');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 0x144)), "osx");
}

TEST(FrameCacheNames, BlocksOfFifty) {
  EXPECT_EQ(block_file_name(0), "__0.tvc");
  EXPECT_EQ(block_file_name(49), "__0.tvc");
  // Block names carry the first frame of the block: 120 / 50 is 2 in whole numbers, and 2 * 50 is
  // 100.
  EXPECT_EQ(block_file_name(120), "__100.tvc");
  EXPECT_EQ(block_frame_count(110, 120), 20);
  EXPECT_EQ(block_frame_count(0, 120), 50);
}

// A block of `records` records of `record_bytes` bytes each, announcing
// `announced` frames.
bytes make_block(int announced, int records, int record_bytes = 10) {
  // Each record is a four-byte end offset, low byte first, followed by its data. The offset is
  // counted from the start of the file and points just past the data: with the first record at 333
  // and 10 bytes of data, it is 333 + 4 + 10 = 347, stored as 5B 01 00 00. The data bytes hold the
  // record's number.
  t_header h = sample_header();
  h.frames = announced;
  bytes file(first_record_offset, 0);
  encode_header(h, file.data());
  for (int i = 0; i < records; ++i) {
    const int64_t start = static_cast<int64_t>(file.size());
    const uint32_t end = static_cast<uint32_t>(start + 4 + record_bytes);
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<uint8_t>(end >> (8 * b)));
    for (int b = 0; b < record_bytes; ++b) file.push_back(static_cast<uint8_t>(i));
  }
  return file;
}

// Scans a copy of exactly `length` bytes in its own allocation, so that a
// read past the end is caught by the address sanitizer.
t_scan scan_exact(const bytes& file, size_t length, int frame, int frame_count) {
  // At least one byte is allocated, so the scan gets a real pointer even for the empty file.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[length == 0 ? 1 : length]);
  std::memcpy(copy.get(), file.data(), std::min(length, file.size()));
  return scan_block(copy.get(), length, frame, frame_count);
}

TEST(FrameCacheScan, DamagedFiles) {
  const bytes whole = make_block(50, 50);
  // A record takes 4 bytes of offset and 10 of data. The whole file is therefore 333 + 50 * 14 =
  // 1033 bytes long, which the altered offsets below are measured against.
  const size_t record = 14;
  bytes wrong_product = whole;
  wrong_product[0] = 'X';
  bytes new_format = whole;
  new_format[0x20] = 5;
  bytes beyond = whole;  // record 10's end offset points past the file
  const size_t at = first_record_offset + 10 * record;
  // Record 10 should end at 487; with both low bytes 0xFF it claims 65535.
  beyond[at] = 0xFF;
  beyond[at + 1] = 0xFF;
  bytes beyond_last = whole;  // the last record's end offset points past the file
  const size_t last = first_record_offset + 49 * record;
  // Only the second byte changes: the true end 1033 is 0x0409 and becomes 0x7F09 = 32521.
  beyond_last[last + 1] = 0x7F;
  bytes backwards = whole;  // an end offset before its own data
  // The two upper bytes are zero already, so clearing the lower two makes the end offset 0.
  backwards[at] = 0;
  backwards[at + 1] = 0;

  struct row {
    const char* name;
    const bytes* file;
    size_t length;
    t_verdict verdict;
    size_t records;
  };
  // The verdicts depend on where the damage sits. A file may lack its last record and is still
  // accepted with 49, whether that record is absent or its end lies past the file. Two absent
  // records, an unknown header or an offset that runs backwards reject the file. A cut within a
  // record, or an earlier end offset past the file, asks for its deletion.
  const row rows[] = {
      {"whole", &whole, whole.size(), t_verdict::accepted, 50},
      {"empty", &whole, 0, t_verdict::rejected, 0},
      {"header only", &whole, header_bytes, t_verdict::rejected, 0},
      {"one record short", &whole, first_record_offset + 49 * record, t_verdict::accepted, 49},
      {"two records short", &whole, first_record_offset + 48 * record, t_verdict::rejected, 0},
      {"truncated inside an offset", &whole, first_record_offset + 20 * record + 2, t_verdict::delete_file,
       0},
      {"ends right after an offset", &whole, first_record_offset + 20 * record + 4, t_verdict::delete_file,
       0},
      {"wrong product", &wrong_product, whole.size(), t_verdict::rejected, 0},
      {"format above 4", &new_format, whole.size(), t_verdict::rejected, 0},
      {"end offset beyond the file", &beyond, beyond.size(), t_verdict::delete_file, 0},
      {"last end offset beyond the file", &beyond_last, beyond_last.size(), t_verdict::accepted, 49},
      {"end offset before its data", &backwards, backwards.size(), t_verdict::rejected, 0},
  };
  for (const row& r : rows) {
    const t_scan scan = scan_exact(*r.file, r.length, 0, 120);
    EXPECT_EQ(scan.verdict, r.verdict) << r.name;
    EXPECT_EQ(scan.records.size(), r.records) << r.name;
    // Whatever the verdict, a record handed out must lie inside the scanned length, since a caller
    // would read from its offset and size.
    for (const t_record& rec : scan.records) {
      EXPECT_GE(rec.offset, first_record_offset + 4) << r.name;
      EXPECT_LE(rec.offset + rec.size, static_cast<int64_t>(r.length)) << r.name;
    }
  }
}

TEST(FrameCacheScan, RecordsFollowTheBlockAndTheMedia) {
  const bytes last_block = make_block(20, 20);
  // Asking for frame 119 scans the block that holds it, so numbering starts at 100 and not at the
  // requested frame. The total of 200 counts the data alone, 20 * 10 bytes, without the end
  // offsets.
  const t_scan scan = scan_exact(last_block, last_block.size(), 119, 120);
  ASSERT_EQ(scan.verdict, t_verdict::accepted);
  ASSERT_EQ(scan.records.size(), 20u);
  EXPECT_EQ(scan.records.front().frame, 100);
  EXPECT_EQ(scan.records.back().frame, 119);
  EXPECT_EQ(scan.total_bytes, 200);
  EXPECT_TRUE(scan.has_codec);
  EXPECT_FALSE(scan.lossless);
  EXPECT_DOUBLE_EQ(scan.frame_duration_ms, 40.0);
  // The standalone encoder's blocks read the same way.
  bytes encoder_block = last_block;
  encoder_block[0x24] = 0x2C;  // 2604
  // Offset 0x37 is the last character of the codec tag: "tav3" becomes "tav4", which the scan
  // reports as lossless.
  encoder_block[0x37] = '4';
  const t_scan encoder = scan_exact(encoder_block, encoder_block.size(), 100, 120);
  EXPECT_EQ(encoder.verdict, t_verdict::accepted);
  EXPECT_TRUE(encoder.lossless);
  // A media shorter than the block stops the scan at its last frame.
  EXPECT_EQ(scan_exact(last_block, last_block.size(), 100, 105).records.size(), 5u);
}

TEST(FrameCacheRecords, PackAndUnpackExactly) {
  bytes frame(4096);
  // The first input follows a regular pattern; the second is the top byte of a generator with a
  // fixed seed, whose unsigned product wraps by definition, so it is the same on each run. It
  // stands for frames that hardly compress, where the buffer from packed_capacity must still be
  // enough.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 7919) >> 3);
  bytes noise(4096);
  uint32_t seed = 1;
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  for (const bytes* input : {&frame, &noise}) {
    bytes packed(static_cast<size_t>(packed_capacity(4096)));
    const int64_t length =
        pack_record(input->data(), 4096, packed.data(), static_cast<int64_t>(packed.size()));
    ASSERT_GT(length, 0) << "an incompressible frame still packs";
    bytes out(4096);
    EXPECT_TRUE(unpack_record(packed.data(), length, out.data(), 4096));
    EXPECT_EQ(out, *input);
    bytes bigger(8192);
    EXPECT_FALSE(unpack_record(packed.data(), length, bigger.data(), 8192)) << "size must match";
    EXPECT_FALSE(unpack_record(packed.data(), length / 2, out.data(), 4096)) << "cut data";
  }
}

TEST(FrameCacheWriter, WritesUnderTemporaryNameUntilCommitted) {
  tav_test::temp_dir dir;
  const std::string path = dir.file("__0.tvc");
  std::string temporary;
  {
    // The inner scope ends the writer's life without a commit, which is the case under test: its
    // destructor has to remove the temporary file.
    tav_framecache_writer writer;
    ASSERT_TRUE(writer.open(path));
    writer.write_header(sample_header());
    const uint8_t data[3] = {1, 2, 3};
    writer.append_record(data, 3);
    // The position counts the four bytes of the end offset as well as the three of data.
    EXPECT_EQ(writer.position(), first_record_offset + 7);
    EXPECT_FALSE(tav_test::file_exists(path));
    temporary = writer.temporary_path();
    // Comparing the block's full path plus a dot as a prefix shows that the temporary file is in
    // the same folder and can't have the block's own name.
    EXPECT_EQ(temporary.compare(0, path.size() + 1, path + "."), 0) << "beside the block: " << temporary;
    EXPECT_TRUE(tav_test::file_exists(temporary));
  }  // dropped without commit: nothing stays
  EXPECT_FALSE(tav_test::file_exists(path));
  EXPECT_FALSE(tav_test::file_exists(temporary));

  tav_framecache_writer writer;
  ASSERT_TRUE(writer.open(path));
  t_header h = sample_header();
  // The header has to announce as many frames as are written, here one, to match the scan of a
  // one-frame media below.
  h.frames = 1;
  writer.write_header(h);
  const uint8_t data[3] = {1, 2, 3};
  writer.append_record(data, 3);
  ASSERT_TRUE(writer.commit());
  const std::string file = tav_test::read_file(path);
  ASSERT_EQ(file.size(), static_cast<size_t>(first_record_offset + 7));
  EXPECT_EQ(file[332], 0) << "byte 332 is never written";
  // Characters may be signed, so each is cast to an unsigned byte before it is shifted. The result
  // is 333 + 4 + 3 = 340.
  const int end = static_cast<uint8_t>(file[333]) | static_cast<uint8_t>(file[334]) << 8;
  EXPECT_EQ(end, 340) << "little-endian end offset";
  const t_scan scan = scan_block(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0, 1);
  ASSERT_EQ(scan.verdict, t_verdict::accepted);
  EXPECT_EQ(scan.records[0].size, 3);
}

}  // namespace
