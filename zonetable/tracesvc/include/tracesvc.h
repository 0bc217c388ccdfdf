/*
 * tracesvc: a small trace service. A module starts tracing with JWtrc_InitTrace, hands it texts with
 * JWtrc_TraceText and stops with JWtrc_EndTrace.
 *
 * Where the texts go is set by the environment variable TRACESVC_FILE, read at JWtrc_InitTrace: each
 * text is appended to that file as one line. Without the variable the handle stays 0 and nothing is
 * written. Results are 0 for success and 1 for a call that did nothing; NULL pointers are accepted and
 * answered with 1. All functions may be called from any thread.
 */
#pragma once

/* The version of this header's library; plain constants for #if, not exported symbols. */
#define TRACESVC_VERSION_MAJOR 1
#define TRACESVC_VERSION_MINOR 0
#define TRACESVC_VERSION_PATCH 0

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TRACESVC_API __attribute__((visibility("default")))
#else
#define TRACESVC_API
#endif

/* Starts tracing for `module` (UTF-16, zero-terminated); stores a non-zero handle in *handle when
 * TRACESVC_FILE names a file, else 0. `options`, `reserved1` and `reserved2` are accepted and ignored. */
TRACESVC_API int32_t JWtrc_InitTrace(const char16_t* module, int32_t options, int32_t reserved1,
                                     int32_t reserved2, uint32_t* handle);

/* Appends `text` and a line feed to the trace file of `handle`. Handle 0 writes nothing. `event`,
 * `category`, `level` and `kind` are accepted and ignored. */
TRACESVC_API int32_t JWtrc_TraceText(uint32_t handle, int32_t event, int32_t category, uint16_t level,
                                     int32_t kind, const char* text);

/* Stops tracing and sets *handle to 0. */
TRACESVC_API int32_t JWtrc_EndTrace(const char16_t* module, uint32_t* handle);

#ifdef __cplusplus
}
#endif
