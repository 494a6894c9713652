// The virtual printer's cost per receipt: reading the example receipt's
// ESC/POS bytes into pages alone (the baseline), then reading and drawing
// them, then reading, drawing and encoding the PNG file. Receipts per second
// are the items_per_second column.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "virtual_printer/escpos_reader.hpp"
#include "virtual_printer/render.hpp"

using namespace halvo_pos::virtual_printer;

namespace {

std::vector<std::uint8_t> example() {
  std::ifstream in(HALVO_FIXTURES "/receipt_example.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Renderer& renderer() {
  static const auto r = Renderer::create();
  if (!r) std::abort();
  return **r;
}

template <typename Use>
void run(benchmark::State& state, Use use) {
  const auto bytes = example();
  for (auto _ : state) {
    Reader reader([&](Page&& page) { use(page); });
    reader.feed(bytes);
    reader.finish();
  }
  state.SetItemsProcessed(state.iterations());
}

void read_only(benchmark::State& state) {
  run(state, [](const Page& page) { benchmark::DoNotOptimize(page.height); });
}

void read_and_draw(benchmark::State& state) {
  run(state, [](const Page& page) {
    auto surface = renderer().draw(page);
    benchmark::DoNotOptimize(surface.get());
  });
}

void read_draw_and_write_png(benchmark::State& state) {
  const std::string path = "/tmp/halvo-bench-virtual-printer.png";
  run(state, [&](const Page& page) {
    if (!renderer().write_png(page, path)) std::abort();
  });
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(read_only);
BENCHMARK(read_and_draw);
BENCHMARK(read_draw_and_write_png);
BENCHMARK_MAIN();
