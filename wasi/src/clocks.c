/* Clock readings in nanoseconds. */
#include <errno.h>
#include <time.h>

#include "internal.h"

static sylk_errno_t from_timespec(clockid_t clock, int res,
                                  sylk_timestamp_t* out) {
  struct timespec ts;
  int r = res ? clock_getres(clock, &ts) : clock_gettime(clock, &ts);
  if (r != 0) return sylk__translate_uv_error(uv_translate_sys_error(errno));
  *out = (uint64_t)ts.tv_sec * UINT64_C(1000000000) + (uint64_t)ts.tv_nsec;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk__clock_gettime_realtime(sylk_timestamp_t* time) {
  uv_timeval64_t tv;
  int r = uv_gettimeofday(&tv);
  if (r != 0) return sylk__translate_uv_error(r);
  *time = (uint64_t)tv.tv_sec * UINT64_C(1000000000) +
          (uint64_t)tv.tv_usec * 1000;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk__clock_gettime_process_cputime(sylk_timestamp_t* time) {
  return from_timespec(CLOCK_PROCESS_CPUTIME_ID, 0, time);
}

sylk_errno_t sylk__clock_gettime_thread_cputime(sylk_timestamp_t* time) {
  return from_timespec(CLOCK_THREAD_CPUTIME_ID, 0, time);
}

sylk_errno_t sylk__clock_getres_process_cputime(sylk_timestamp_t* time) {
  if (from_timespec(CLOCK_PROCESS_CPUTIME_ID, 1, time) != SYLK_ESUCCESS)
    *time = 1000000;
  return SYLK_ESUCCESS;
}

sylk_errno_t sylk__clock_getres_thread_cputime(sylk_timestamp_t* time) {
  return from_timespec(CLOCK_THREAD_CPUTIME_ID, 1, time);
}

sylk_errno_t sylk_clock_res_get(sylk_t* sylk, sylk_clockid_t clock_id,
                                sylk_timestamp_t* resolution) {
  if (sylk == NULL || resolution == NULL) return SYLK_EINVAL;
  switch (clock_id) {
    case SYLK_CLOCK_REALTIME:
    case SYLK_CLOCK_MONOTONIC:
      *resolution = 1;
      return SYLK_ESUCCESS;
    case SYLK_CLOCK_PROCESS_CPUTIME_ID:
      return sylk__clock_getres_process_cputime(resolution);
    case SYLK_CLOCK_THREAD_CPUTIME_ID:
      return sylk__clock_getres_thread_cputime(resolution);
    default:
      return SYLK_EINVAL;
  }
}

sylk_errno_t sylk_clock_time_get(sylk_t* sylk, sylk_clockid_t clock_id,
                                 sylk_timestamp_t precision,
                                 sylk_timestamp_t* time) {
  if (sylk == NULL || time == NULL) return SYLK_EINVAL;
  switch (clock_id) {
    case SYLK_CLOCK_REALTIME:
      return sylk__clock_gettime_realtime(time);
    case SYLK_CLOCK_MONOTONIC:
      *time = uv_hrtime();
      return SYLK_ESUCCESS;
    case SYLK_CLOCK_PROCESS_CPUTIME_ID:
      return sylk__clock_gettime_process_cputime(time);
    case SYLK_CLOCK_THREAD_CPUTIME_ID:
      return sylk__clock_gettime_thread_cputime(time);
    default:
      return SYLK_EINVAL;
  }
}
