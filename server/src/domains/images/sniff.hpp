#pragma once
#include <string_view>

namespace halvo_server {

// Whether the bytes begin the way a file of that content type must; a file
// sent under another type's name is refused rather than served as such.
bool image_matches_type(std::string_view content_type, std::string_view bytes);

}  // namespace halvo_server
