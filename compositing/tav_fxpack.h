#pragma once
// An effect pack: one ZIP archive holding the effect's source
// ("effects/*.tvf", the first listed) and the pictures its samplers name
// ("textures/"). Loading unpacks the pictures into the private texture
// folder, prefixed with the effect name, and parses the source. A pack
// that failed loads (unpacks and parses) again on its next use.
#include <compositing/tav_effectbase.h>

#include <string>

class tav_fxpack : public tav_effectbase {
public:
  explicit tav_fxpack(const std::string& effect_name);
  bool load_from(const std::string& pack_path);
  bool load() override;
  bool loaded() const { return loaded_; }
  const std::string& pack_path() const { return pack_path_; }

  // Largest member unpacked or parsed; larger ones are refused.
  static constexpr size_t max_member_bytes = 64u << 20;

private:
  bool unpack(std::string& source, std::string& error);

  std::string pack_path_;
  bool loaded_ = false;
};
