/*
 * Turns a Page of parsed print into a white RGB24 cairo image as wide as the paper, and writes it
 * out as a PNG. create loads the regular and bold DejaVu Sans Mono faces through FreeType once,
 * wraps them as cairo font faces and fixes the font options. draw reuses them for every page and
 * places each glyph on a fixed cell grid rather than at the font's own advances. write_png calls
 * draw and then moves a finished file into place.
 */
#include "virtual_printer/render.hpp"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string_view>
#include <vector>

namespace halvo_pos::virtual_printer {
namespace {

// Blank rows above and below the printed content; draw counts this margin twice in the image
// height.
constexpr int kMargin = 16;
// Height of one mark band below the content. The continuation or truncation label takes one band
// and the dashed cut line takes another.
constexpr int kMarkHeight = 28;
constexpr double kFontSize = 20;  // DejaVu Sans Mono advances 12.04 dots at this size
constexpr int kBaseline = 19;     // within a 24-dot cell

}  // namespace

// Owns the FreeType library, both faces and the cairo objects made from them. Index 0 is regular
// and index 1 is bold, the same indexing draw uses with run.style.bold.
struct Renderer::Fonts {
  FT_Library library = nullptr;
  FT_Face face[2] = {nullptr, nullptr};  // regular, bold
  cairo_font_face_t* cairo_face[2] = {nullptr, nullptr};
  cairo_font_options_t* options = nullptr;

  // Cairo faces are destroyed before the FreeType faces they wrap, and the library goes last. Null
  // entries left by a failed create are skipped, so a partly built Fonts is freed correctly.
  ~Fonts() {
    for (int i = 0; i < 2; ++i) {
      if (cairo_face[i]) cairo_font_face_destroy(cairo_face[i]);
      if (face[i]) FT_Done_Face(face[i]);
    }
    if (options) cairo_font_options_destroy(options);
    if (library) FT_Done_FreeType(library);
  }
};

// On any failure the Result carries the message, and the unfinished Renderer is released by its
// unique_ptr; the Fonts destructor then frees whatever was already made. font_dir is joined
// directly to file names that begin with a slash.
Result<std::unique_ptr<Renderer>> Renderer::create(const std::string& font_dir) {
  std::unique_ptr<Renderer> r(new Renderer());
  r->fonts_ = std::make_unique<Fonts>();
  auto& f = *r->fonts_;
  if (FT_Init_FreeType(&f.library) != 0) return fail("FreeType did not start");
  const char* files[2] = {"/DejaVuSansMono.ttf", "/DejaVuSansMono-Bold.ttf"};
  for (int i = 0; i < 2; ++i) {
    const std::string path = font_dir + files[i];
    if (FT_New_Face(f.library, path.c_str(), 0, &f.face[i]) != 0) return fail("Cannot load font " + path);
    f.cairo_face[i] = cairo_ft_font_face_create_for_ft_face(f.face[i], 0);
  }
  // No hinting and plain grey antialiasing: the same pixels on every machine.
  f.options = cairo_font_options_create();
  cairo_font_options_set_antialias(f.options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(f.options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(f.options, CAIRO_HINT_METRICS_OFF);
  return r;
}

Renderer::~Renderer() = default;

Surface Renderer::draw(const Page& page) const {
  // One band for the cut line, plus one more when a label follows (the page is not the last, or it
  // was cut short). For example, a cut page that is not the last gets 28 + 28 = 56, so a
  // page.height of 240 gives 16 + 240 + 56 + 16 = 328 rows.
  const int extra = (page.cut ? kMarkHeight : 0) + (!page.last || page.truncated ? kMarkHeight : 0);
  const int height = kMargin + page.height + extra + kMargin;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPaperDots, height));
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_font_options(cr, fonts_->options);
  cairo_set_font_size(cr, kFontSize);

  // Looks up each code point's glyph index in the chosen face and places it at i × kCellWidth, so
  // columns line up whatever the font's advance. y stays 0 because callers translate to the
  // baseline first.
  const auto glyphs = [&](const std::u32string& text, bool bold) {
    std::vector<cairo_glyph_t> out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      out[i].index = FT_Get_Char_Index(fonts_->face[bold ? 1 : 0], text[i]);
      out[i].x = static_cast<double>(i) * kCellWidth;
      out[i].y = 0;
    }
    return out;
  };
  // Draws bold text centred across the paper in the given colour. Each byte of text becomes one
  // code point, so multi-byte characters are not combined.
  const auto label = [&](std::string_view text, double y, double r, double g, double b) {
    std::u32string wide(text.begin(), text.end());
    const auto g_list = glyphs(wide, true);
    cairo_set_font_face(cr, fonts_->cairo_face[1]);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_save(cr);
    // Left edge is half the width left over after the text's cells. The label always uses
    // single-width cells.
    cairo_translate(cr, (kPaperDots - static_cast<double>(wide.size()) * kCellWidth) / 2, y);
    cairo_show_glyphs(cr, g_list.data(), static_cast<int>(g_list.size()));
    cairo_restore(cr);
  };

  int y = kMargin;
  for (const auto& block : page.blocks) {
    if (block.kind == Block::Kind::line) {
      // Runs in one line share a bottom edge. tallest starts at 1, so an empty line places nothing
      // above the baseline row.
      int width = 0, tallest = 1;
      for (const auto& run : block.runs) {
        width += static_cast<int>(run.text.size()) * kCellWidth * run.style.width;
        tallest = std::max(tallest, run.style.height);
      }
      // align 1 centres the line, align 2 puts it against the right edge, and any other value
      // starts it at 0.
      int x = block.align == 1 ? (kPaperDots - width) / 2 : block.align == 2 ? kPaperDots - width : 0;
      for (const auto& run : block.runs) {
        const int w = run.style.width, h = run.style.height;
        const int run_width = static_cast<int>(run.text.size()) * kCellWidth * w;
        // Shorter runs are pushed down by the height difference. For example, with tallest 2 and h
        // 1, top = y + kCellHeight, so the single-height run sits in the lower row.
        const int top = y + (tallest - h) * kCellHeight;
        // Reverse fills the run's box with black, then switches the source to white for the
        // underline and glyphs that follow.
        if (run.style.reverse) {
          cairo_set_source_rgb(cr, 0, 0, 0);
          cairo_rectangle(cr, x, top, run_width, h * kCellHeight);
          cairo_fill(cr);
          cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
          cairo_set_source_rgb(cr, 0, 0, 0);
        }
        if (run.style.underline) {
          // The underline is two dots thick and lies two scaled dots below the scaled baseline.
          cairo_rectangle(cr, x, top + h * (kBaseline + 2), run_width, 2);
          cairo_fill(cr);
        }
        const auto g_list = glyphs(run.text, run.style.bold);
        cairo_set_font_face(cr, fonts_->cairo_face[run.style.bold ? 1 : 0]);
        cairo_save(cr);
        // Translating before scaling keeps x at its unscaled position, while both the cell spacing
        // and the glyph shapes stretch by w across and h down.
        cairo_translate(cr, x, top + h * kBaseline);
        cairo_scale(cr, w, h);
        cairo_show_glyphs(cr, g_list.data(), static_cast<int>(g_list.size()));
        cairo_restore(cr);
        x += run_width;
      }
    } else if (block.kind == Block::Kind::kick) {
      // Drawer-kick blocks are drawn as a red frame inset inside the block's height, with a
      // centred label naming the pin.
      cairo_set_source_rgb(cr, 0.8, 0, 0);
      cairo_set_line_width(cr, 2);
      cairo_rectangle(cr, 9, y + 5, kPaperDots - 18, block.height - 10);
      cairo_stroke(cr);
      char text[40];
      std::snprintf(text, sizeof text, "DRAWER KICK - pin %d", block.pin);
      label(text, y + (block.height - kCellHeight) / 2 + kBaseline, 0.8, 0, 0);
    }
    // Every block advances y by its own height, whatever was drawn for it.
    y += block.height;
  }
  if (!page.last || page.truncated) {
    label(page.truncated ? "[receipt too long: rest not drawn]" : "[continued on the next page]", y + kBaseline, 0.5,
          0.5, 0.5);
    y += kMarkHeight;
  }
  if (page.cut) {
    static const double dash[] = {8, 6};
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, 0, y + kMarkHeight / 2.0);
    cairo_line_to(cr, kPaperDots, y + kMarkHeight / 2.0);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  // Flushes so the pixel data is complete before a caller reads the surface or writes it to a
  // file.
  cairo_surface_flush(surface.get());
  return surface;
}

Status Renderer::write_png(const Page& page, const std::string& path) const {
  const Surface surface = draw(page);
  const std::string partial = path + ".part";
  if (cairo_surface_write_to_png(surface.get(), partial.c_str()) != CAIRO_STATUS_SUCCESS) {
    // A failed write removes the partial file, so nothing half-written is left beside path.
    std::remove(partial.c_str());
    return fail("Cannot write " + partial);
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) return fail("Cannot rename " + partial);
  return {};
}

}  // namespace halvo_pos::virtual_printer
