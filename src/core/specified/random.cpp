#include "specified/random.hpp"

namespace quorvel {

// Constructed during static initialisation, i.e. when the library is loaded.
Mt19937 global_random_generator(123);

}  // namespace quorvel
