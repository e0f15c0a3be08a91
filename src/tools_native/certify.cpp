#include "certify.hpp"
