#pragma once
// Where an entry may be written: its folder and name turned into path components under a
// target folder, or the reason it is refused. The one set of path rules for extraction and for
// every reader that marks unsafe entries. Nothing here touches the disk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// folder as stored ('\' after each name). Refuses absolute paths, drives, "." and ".."
// components, empty components, NUL bytes, a name holding a separator, and on Windows the
// forms the platform rewrites or forbids (':' streams, trailing dots and spaces, the
// characters < > " | ? * and the controls).
std::optional<std::vector<std::string>> entryComponents(std::string_view folder,
                                                        std::string_view name, std::string& reason);

// A component that Windows opens as a device wherever it stands: CON, PRN, AUX, NUL, COM0-9,
// LPT0-9 (also with the ANSI superscript digits), CONIN$, CONOUT$, in any letter case, alone
// or before a '.' or spaces ("nul.txt", "COM1 .log"). Refused on Windows only.
bool isWindowsDeviceName(std::string_view part);

} // namespace kelp
