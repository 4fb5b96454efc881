// Linux input key codes to the Windows virtual-key codes the swipe-card and key-pad modules
// compare with the characters of their codes.
#pragma once

#include <cstdint>

namespace ralvik {

// The virtual-key code of a Linux key code (KEY_*), or 0 for a key without one.
std::uint16_t VirtualKeyOf(unsigned linuxCode);

} // namespace ralvik
