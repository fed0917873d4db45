#pragma once
// The setup record of one module: 14 single bytes (Windows-1252), positions
// 1..14 at [0..13], no terminator. The module link owns the type once it is
// part of the build; until then the same alias stands here.

#if __has_include("link/Protocol.h")
#include "link/Protocol.h"
#else
#include <array>
using TModulSetup = std::array<char, 14>;
#endif

// The six module types, numbered like the identification names of the modules
// (digital input is 1, counter input 6).
enum TModuleType { mdDigInp = 1, mdDigOut, mdAnaIn, mdAnaOut, mdDigInOut, mdCountIn };
