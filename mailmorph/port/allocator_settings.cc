// Settings that jemalloc reads from the program at its start (linked only with jemalloc).
//
// One arena for all threads: with an arena per thread, every worker that once worked on a large
// entry kept the freed pages of its peak, so peak memory grew with the workers (eight workers on
// entries that log thousands of long errors: 48 MB against 29 MB with one arena, one worker 10 MB).
// Each thread still allocates from its own cache, which is what the workers gain from jemalloc;
// eight workers on ordinary entries ran as fast with one arena as with one per thread.
// NOLINTNEXTLINE(readability-identifier-naming): the name is jemalloc's
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:1";
}
