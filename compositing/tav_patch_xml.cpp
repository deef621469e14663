// The patch element "TavoscopePatch_V2_0": settings as attributes, the
// stored tracks as children, and the preview as a Base64 JPEG inside the
// first "Track". The JPEG is written from RGB bytes handed over as a 24-bit
// bitmap, whose byte order is blue, green, red: stored files hold red and
// blue exchanged, and reading exchanges them back the same way.
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_xmlhelpers.h>
#include <compositing/tav_patch.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>

// After the toolkit's headers: FreeImage's own type names would confuse them.
#include <FreeImage.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// With these deleters the early returns below free the bitmaps and memory streams by themselves.
struct t_bitmap_deleter {
  void operator()(FIBITMAP* b) const {
    if (b) FreeImage_Unload(b);
  }
};
struct t_memory_deleter {
  void operator()(FIMEMORY* m) const {
    if (m) FreeImage_CloseMemory(m);
  }
};
using t_bitmap = std::unique_ptr<FIBITMAP, t_bitmap_deleter>;
using t_memory = std::unique_ptr<FIMEMORY, t_memory_deleter>;

constexpr int side = tav_patch::preview_size;

// A whole base-10 integer and nothing else: set files come from outside,
// and "12abc" must not pass for 12.
bool strict_int_attribute(const TiXmlElement& element, const char* name, int* value) {
  // On failure *value keeps what the caller put there, and a missing attribute counts as a
  // failure.
  const char* text = element.Attribute(name);
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // strtol skips leading blanks by itself, so " 12" needs the isspace test; "12abc" fails because
  // the end is not reached, and numbers too large fail on errno or the int range.
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX ||
      std::isspace(static_cast<unsigned char>(*text)))
    return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

// Reads the preview back from GL and stores it in the first track. A picture already there is
// kept, so repeated saves do not compress it again; a patch without tracks stores none. Needs a
// current GL context.
void tav_patch::encode_preview_once() {
  TiXmlElement* track = element_->FirstChildElement("Track");
  if (track == nullptr || track->FirstChildElement("PreviewPic") != nullptr) return;
  std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 3);
  glBindTexture(GL_TEXTURE_2D, preview_texture());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  t_bitmap bitmap(FreeImage_Allocate(side, side, 24));
  if (!bitmap) return;
  // Copied row by row because FreeImage decides the stride of its rows. Both sides begin with the
  // bottom row, so nothing is flipped.
  for (int y = 0; y < side; ++y)
    std::memcpy(FreeImage_GetScanLine(bitmap.get(), y), pixels.data() + static_cast<size_t>(y) * side * 3,
                side * 3);
  t_memory stream(FreeImage_OpenMemory());
  if (!stream || !FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), stream.get(), JPEG_DEFAULT)) return;
  BYTE* bytes = nullptr;
  DWORD size = 0;
  // The bytes belong to the stream, so they are encoded while it is still open.
  if (!FreeImage_AcquireMemory(stream.get(), &bytes, &size)) return;
  TiXmlElement pic("PreviewPic");
  pic.SetAttribute("data", base64_encode(bytes, size));
  track->InsertEndChild(pic);
}

void tav_patch::save_xml(TiXmlElement* node) { save_into(node); }

// Brings the patch's own element up to date, then adds a copy of it to the set, so later changes
// do not reach the saved tree. With a null node only the own element is updated.
void tav_patch::save_into(TiXmlNode* node) {
  element_->SetAttribute("fade_in_mode", fade_mode_name());
  element_->SetAttribute("fade_in_time", fade_in_ms());
  element_->SetAttribute("keep_running", keep_running() ? 1 : 0);
  element_->SetAttribute("title", title());
  encode_preview_once();
  if (node == nullptr) return;
  TiXmlElement* set = node->FirstChildElement("TavoscopeSet_V2_0");
  // The first patch saved into a node creates the set element; the following ones join it.
  if (set == nullptr) set = node->InsertEndChild(TiXmlElement("TavoscopeSet_V2_0"))->ToElement();
  set->InsertEndChild(*element_);
}

// Draws the stored picture into the preview texture. Where the picture is missing or cannot be
// decoded, it returns early and the texture keeps what it shows.
void tav_patch::decode_preview() {
  TiXmlElement* track = element_->FirstChildElement("Track");
  TiXmlElement* pic = track ? track->FirstChildElement("PreviewPic") : nullptr;
  const char* data = pic ? pic->Attribute("data") : nullptr;
  if (data == nullptr) return;
  std::string bytes;
  const std::string text = data;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(" \t\r\n", start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Each run between blanks is decoded separately, so it must be complete Base64: "QUJD REVG"
    // gives "ABC" and then "DEF".
    if (!piece.empty()) bytes += base64_decode(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (bytes.empty()) return;
  // The stream reads straight from this string, which must therefore outlive it and stay
  // unchanged.
  t_memory stream(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(&bytes[0]), static_cast<DWORD>(bytes.size())));
  if (!stream) return;
  // The format is taken from the data, so pictures other than JPEG load as well.
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream.get(), 0);
  if (format == FIF_UNKNOWN) return;
  t_bitmap decoded(FreeImage_LoadFromMemory(format, stream.get(), 0));
  if (!decoded) return;
  // The row copy below counts on three bytes per pixel. The conversion is done before reset()
  // frees the old bitmap.
  if (FreeImage_GetBPP(decoded.get()) != 24) decoded.reset(FreeImage_ConvertTo24Bits(decoded.get()));
  if (!decoded) return;
  t_bitmap scaled(FreeImage_Rescale(decoded.get(), side, side, FILTER_BILINEAR));
  if (!scaled) return;
  std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 3);
  for (int y = 0; y < side; ++y)
    std::memcpy(pixels.data() + static_cast<size_t>(y) * side * 3, FreeImage_GetScanLine(scaled.get(), y),
                side * 3);
  glBindTexture(GL_TEXTURE_2D, preview_texture());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  // Back to GL's default, so that other uploads are not affected.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void tav_patch::load_xml(TiXmlElement* element, int) {
  if (element == nullptr) return;
  // Decoding the preview uploads a texture, so the main context must be current before the element
  // is read.
  t_main_context_scope context;
  try {
    load_element(*element);
  } catch (...) {
    report_error("Cannot load patch");
  }
}

void tav_patch::load_element(const TiXmlElement& element) {
  *element_ = element;
  // The fade time is taken only when a mode name is present too. Any setting that is missing or
  // malformed leaves the control at its present value.
  int time = 0;
  const char* mode_name = element_->Attribute("fade_in_mode");
  if (mode_name && strict_int_attribute(*element_, "fade_in_time", &time)) {
    set_fade_in_ms(time);
    if (fade_mode->element_count() > 0) fade_mode->select_text(mode_name);
  }
  if (const char* t = element_->Attribute("title")) set_title(t);
  int keep = 0;
  if (strict_int_attribute(*element_, "keep_running", &keep)) set_keep_running(keep != 0);
  // Comes after the element has been copied, since it reads the picture from the patch's own
  // tracks.
  decode_preview();
}
