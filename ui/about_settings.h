#pragma once
// What the About window says after the program's name, and the maker's web page its link
// shows and opens. Each paragraph is one line of the About text.

namespace kelp {

// The maker is the one named in every package's tag line.
inline constexpr const char* ABOUT_PRODUCT = "Kelp Creator - Secure Resource Packer";
inline constexpr const char* ABOUT_OWNERSHIP = "Copyright \xA9 Copper Fern Industries";
inline constexpr const char* ABOUT_AUTHORS = "Written by the Kelp Creator team";
inline constexpr const char* ABOUT_LAYOUT = "Window layout by the Kelp Creator team";
// A placeholder until the maker has a page of its own; the link's text and target alike.
inline constexpr const char* MAKER_WEB_ADDRESS = "https://example.com/kelp";

} // namespace kelp
