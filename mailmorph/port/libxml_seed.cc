// libxml2 2.9 seeds every dictionary and hash table it creates with a number from __xmlRandom,
// one generator for the process behind libxml2's global dictionary lock. Schema validation and
// an XSLT transformation create several of each per document, so worker threads of one process
// queue on that lock for every entry. The program defines the function itself: the dynamic linker binds
// libxml2's calls to the program's definition first, and each thread then draws from a generator
// of its own, seeded from the system's random source (libxml2 seeds its own from the time).
// Later libxml2 versions draw without a lock and no longer call it; this definition is then unused.
#include "port/libxml_seed.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>
#include <thread>

namespace mailmorph::port {
namespace {

thread_local std::uint64_t t_draws = 0;

std::mt19937 seeded_generator() noexcept {
  try {
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source()};
    return std::mt19937(seed);
  } catch (...) {
    // No random source: the clock and the thread, which is still no weaker than libxml2's own.
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return std::mt19937(static_cast<std::mt19937::result_type>(now ^ (thread * 0x9e3779b97f4a7c15ULL)));
  }
}

}  // namespace

std::uint64_t xml_seed_draws() {
  return t_draws;
}

}  // namespace mailmorph::port

// The name is libxml2's. Visible although the program hides its symbols, so that the dynamic
// linker can bind libxml2's calls to it. NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((visibility("default"))) int __xmlRandom() {
  thread_local std::mt19937 generator = mailmorph::port::seeded_generator();
  ++mailmorph::port::t_draws;
  // rand_r's range, which is what libxml2 expects.
  return static_cast<int>(generator() % (static_cast<unsigned>(RAND_MAX) + 1U));
}
