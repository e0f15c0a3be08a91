// Unsigned 128-bit integers for exact 64 x 64-bit products (a GCC and Clang
// extension, named once so that pedantic builds accept it).
#pragma once

namespace quorvel {

__extension__ typedef unsigned __int128 uint128;

}  // namespace quorvel
