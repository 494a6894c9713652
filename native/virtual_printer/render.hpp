#pragma once
// Draws a page of print as a picture of the paper: 576 dots wide, 12×24-dot
// character cells in DejaVu Sans Mono (loaded from its file, so every machine
// with the same Debian font package draws the same pixels).
#include <cairo.h>

#include <memory>
#include <string>

#include "util/result.hpp"
#include "virtual_printer/escpos_reader.hpp"

namespace halvo_pos::virtual_printer {

inline constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu";

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

class Renderer {
 public:
  static Result<std::unique_ptr<Renderer>> create(const std::string& font_dir = kFontDir);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  Surface draw(const Page& page) const;
  // Writes the picture next to the path and renames it into place, so a
  // reader never sees half a file.
  Status write_png(const Page& page, const std::string& path) const;

 private:
  Renderer() = default;
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
};

}  // namespace halvo_pos::virtual_printer
