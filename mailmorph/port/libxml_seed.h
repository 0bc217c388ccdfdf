// The seeds of libxml2's dictionaries and hash tables, drawn per thread.
#pragma once

#include <cstdint>

namespace mailmorph::port {

// How many seeds the calling thread has drawn; a test sees from it that libxml2's draws reach
// this generator. Never throws.
std::uint64_t xml_seed_draws();

}  // namespace mailmorph::port
