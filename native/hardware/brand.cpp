/*
 * Turns a device's vendor id or name into a brand word, and a TCP port into a device type, using
 * fixed tables. classify_thermal_brand tries the vendor table first and uses the name only when
 * the id is absent or unlisted. Port lookups share one table, which known_ports also exposes.
 */
#include "hardware/brand.hpp"

#include <array>
#include <string>

#include "hardware/words.hpp"

namespace halvo_pos::hardware::brand {
namespace {

struct VendorBrand {
  std::uint16_t vendor_id;
  std::string_view brand;
};

constexpr std::array<VendorBrand, 10> kVendors = {{
    {0x0404, "ncr"},
    {0x0425, "custom"},
    {0x04B8, "epson"},
    {0x0519, "star"},
    {0x0DD4, "bematech"},
    {0x0FE6, "datecs"},
    {0x154F, "sewoo"},
    {0x1A86, "citizen"},
    {0x20D1, "elgin"},
    {0x2730, "rongta"},
}};

// First hit wins, so the order matters for names that mention two makers.
constexpr std::array<std::string_view, 7> kNameBrands = {"epson", "star", "bematech", "elgin", "ncr", "citizen", "zebra"};

constexpr std::array<KnownPort, 12> kPorts = {{
    {9100, "thermal_escpos", "Thermal/ESC-POS or raw receipt printer"},
    {9101, "star_micronics", "Star Micronics receipt printer (port 2)"},
    {9102, "star_micronics", "Star Micronics receipt printer (port 3)"},
    {4242, "star_cloudprnt", "Star CloudPRNT kiosk/receipt printer"},
    {6101, "zpl_label", "Zebra ZPL label printer"},
    {9999, "kiosk_display", "Customer-facing kiosk or pole display"},
    {515, "network_lpr", "LPR/LPD line printer"},
    {631, "network_ipp", "IPP network printer"},
    {9200, "kds", "Kitchen Display System (alt port)"},
    {4999, "kds", "Kitchen Display System"},
    {8008, "epson_epos", "Epson ePOS-Print thermal printer (HTTP)"},
    {8043, "epson_epos", "Epson ePOS-Print thermal printer (HTTPS)"},
}};

}  // namespace

std::string_view classify_thermal_brand(std::optional<std::uint16_t> vendor_id, std::optional<std::string_view> name) {
  if (vendor_id) {
    for (const auto& v : kVendors) {
      if (v.vendor_id == *vendor_id) return v.brand;
    }
  }
  if (!name) return "unknown";
  // Lowercasing the name makes the search case-insensitive, which relies on every entry in
  // kNameBrands being lowercase.
  const std::string lowered = words::lower(*name);
  for (const std::string_view brand : kNameBrands) {
    // Substring match: "Citizen Star Printer" gives "star", because star comes before citizen in
    // the list.
    if (lowered.find(brand) != std::string::npos) return brand;
  }
  return "unknown";
}

std::span<const KnownPort> known_ports() { return kPorts; }

// Linear scan; an unlisted port gives "unknown", and both 4999 and 9200 give "kds".
std::string_view device_type_of_port(std::uint16_t port) {
  for (const auto& row : kPorts) {
    if (row.port == port) return row.device_type;
  }
  return "unknown";
}

}  // namespace halvo_pos::hardware::brand
