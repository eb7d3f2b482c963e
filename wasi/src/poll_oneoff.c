/* poll_oneoff on a private loop: one poll handle per distinct descriptor
 * watching what all its subscriptions ask for, one timer for the nearest
 * clock. The call returns as soon as anything is ready, the clock has run
 * out, or a subscription already carries an error, and reports every
 * subscription that is ready by then. */
#include <fcntl.h>
#include <string.h>

#include "internal.h"

typedef struct sylk_poll_fdevent_s {
  sylk_fd_wrap_t* fd;
  sylk_userdata_t userdata;
  sylk_eventtype_t type;
  sylk_errno_t error;
  /* Index of the record that owns the handle and the entry (itself unless
   * an earlier subscription named the same descriptor). */
  sylk_size_t owner;
  int events;
  int revents;
  int saved_flags;
  uv_poll_t poll;
  int poll_initialized;
} sylk_poll_fdevent_t;

typedef struct sylk_poll_oneoff_state_s {
  sylk_t* sylk;
  sylk_poll_fdevent_t* fdevents;
  uv_timer_t timer;
  uint64_t timeout;
  uv_loop_t loop;
  sylk_size_t size;
  sylk_size_t fdevent_cnt;
  int has_timer;
  int timer_fired;
  /* A subscription is ready without waiting. */
  int has_ready;
  sylk_userdata_t clock_userdata;
  sylk_size_t clock_index;
} sylk_poll_oneoff_state_t;

static void poll_cb(uv_poll_t* handle, int status, int events) {
  sylk_poll_fdevent_t* record = handle->data;
  sylk_poll_oneoff_state_t* state = handle->loop->data;
  uv_poll_stop(handle);
  record->revents = status == 0 ? events : 0;
  if (status != 0) record->error = SYLK_EIO;
  /* Whatever else is ready in this same turn is still delivered. */
  uv_stop(&state->loop);
}

static void timeout_cb(uv_timer_t* timer) {
  sylk_poll_oneoff_state_t* state = timer->loop->data;
  state->timer_fired = 1;
  /* Stopping makes the loop's poll of this turn not wait, so descriptors
   * that are ready at the deadline are reported beside the clock. */
  uv_stop(&state->loop);
}

static sylk_errno_t add_fdevent(sylk_poll_oneoff_state_t* state,
                                const sylk_subscription_t* sub) {
  sylk_poll_fdevent_t* record = &state->fdevents[state->fdevent_cnt];
  sylk_rights_t rights;
  if (sub->type == SYLK_EVENTTYPE_FD_READ) {
    record->events = UV_READABLE | UV_DISCONNECT;
    rights = SYLK_RIGHT_FD_READ | SYLK_RIGHT_POLL_FD_READWRITE;
  } else {
    record->events = UV_WRITABLE | UV_DISCONNECT;
    rights = SYLK_RIGHT_FD_WRITE | SYLK_RIGHT_POLL_FD_READWRITE;
  }
  record->type = sub->type;
  record->userdata = sub->userdata;
  record->owner = state->fdevent_cnt;
  record->error = SYLK_ESUCCESS;

  const sylk_fd_t id = sub->u.fd_readwrite.fd;
  for (sylk_size_t i = 0; i < state->fdevent_cnt; i++) {
    sylk_poll_fdevent_t* earlier = &state->fdevents[i];
    if (earlier->owner != i || earlier->fd == NULL || earlier->fd->id != id)
      continue;
    /* The same descriptor again: its handle watches both sets. */
    if ((~earlier->fd->rights_base & rights) != 0)
      return SYLK_ENOTCAPABLE;
    record->owner = i;
    record->fd = earlier->fd;
    if (!earlier->poll_initialized) {
      /* Always ready: so is this subscription. */
      earlier->revents |= record->events & ~UV_DISCONNECT;
      state->fdevent_cnt++;
      return SYLK_ESUCCESS;
    }
    int all = record->events;
    for (sylk_size_t j = 0; j < state->fdevent_cnt; j++)
      if (state->fdevents[j].owner == i) all |= state->fdevents[j].events;
    int r = uv_poll_start(&earlier->poll, all, poll_cb);
    if (r != 0) return sylk__translate_uv_error(r);
    state->fdevent_cnt++;
    return SYLK_ESUCCESS;
  }

  sylk_errno_t err =
      sylk_fd_table_get(state->sylk->fds, id, &record->fd, rights, 0);
  if (err == SYLK_EBADF) {
    record->fd = NULL;
    record->error = SYLK_EBADF;
    state->fdevent_cnt++;
    return SYLK_ESUCCESS;
  }
  if (err != SYLK_ESUCCESS) {
    record->fd = NULL;
    return err;
  }
  /* The poller makes the descriptor non-blocking; its flags are put back
   * when the call ends. */
  record->saved_flags = fcntl(record->fd->fd, F_GETFL);
  int r = uv_poll_init(&state->loop, &record->poll, record->fd->fd);
  if (r == UV_EPERM) {
    /* Regular files and the like, which the kernel's poller refuses, are
     * always ready, as poll(2) reports them. */
    record->revents = record->events & ~UV_DISCONNECT;
    state->has_ready = 1;
    state->fdevent_cnt++;
    return SYLK_ESUCCESS;
  }
  if (r != 0) {
    uv_mutex_unlock(&record->fd->mutex);
    record->fd = NULL;
    return sylk__translate_uv_error(r);
  }
  record->poll_initialized = 1;
  record->poll.data = record;
  state->fdevent_cnt++;
  r = uv_poll_start(&record->poll, record->events, poll_cb);
  if (r != 0) return sylk__translate_uv_error(r);
  return SYLK_ESUCCESS;
}

static void cleanup(sylk_poll_oneoff_state_t* state) {
  if (state->has_timer) uv_close((uv_handle_t*)&state->timer, NULL);
  for (sylk_size_t i = 0; i < state->fdevent_cnt; i++) {
    sylk_poll_fdevent_t* record = &state->fdevents[i];
    if (record->owner != i) continue;
    if (record->poll_initialized) {
      uv_close((uv_handle_t*)&record->poll, NULL);
      if (record->saved_flags >= 0)
        fcntl(record->fd->fd, F_SETFL, record->saved_flags);
    }
    if (record->fd != NULL) uv_mutex_unlock(&record->fd->mutex);
  }
  uv_run(&state->loop, UV_RUN_NOWAIT);
  uv_loop_close(&state->loop);
  sylk__free(state->sylk, state->fdevents);
}

sylk_errno_t sylk_poll_oneoff(sylk_t* sylk, const sylk_subscription_t* in,
                              sylk_event_t* out, sylk_size_t nsubscriptions,
                              sylk_size_t* nevents) {
  if (sylk == NULL || in == NULL || out == NULL || nevents == NULL ||
      nsubscriptions == 0)
    return SYLK_EINVAL;
  *nevents = 0;

  sylk_poll_oneoff_state_t state;
  memset(&state, 0, sizeof(state));
  state.sylk = sylk;
  state.size = nsubscriptions;
  int r = uv_loop_init(&state.loop);
  if (r != 0) return sylk__translate_uv_error(r);
  state.fdevents = sylk__calloc(sylk, nsubscriptions, sizeof(*state.fdevents));
  if (state.fdevents == NULL) {
    uv_loop_close(&state.loop);
    return SYLK_ENOMEM;
  }
  state.loop.data = &state;

  sylk_errno_t err = SYLK_ESUCCESS;
  int has_clock = 0;
  int has_error = 0;
  uint64_t delay = 0;
  for (sylk_size_t i = 0; i < nsubscriptions && err == SYLK_ESUCCESS; i++) {
    const sylk_subscription_t* sub = &in[i];
    switch (sub->type) {
      case SYLK_EVENTTYPE_CLOCK: {
        uint64_t d = sub->u.clock.timeout;
        if (sub->u.clock.flags == SYLK_SUBSCRIPTION_CLOCK_ABSTIME) {
          sylk_timestamp_t now;
          err = sylk__clock_gettime_realtime(&now);
          if (err != SYLK_ESUCCESS) break;
          d = d > now ? d - now : 0;
        }
        if (!has_clock || d < delay) {
          delay = d;
          state.clock_userdata = sub->userdata;
          state.clock_index = i;
        }
        has_clock = 1;
        break;
      }
      case SYLK_EVENTTYPE_FD_READ:
      case SYLK_EVENTTYPE_FD_WRITE:
        err = add_fdevent(&state, sub);
        if (err == SYLK_ESUCCESS &&
            state.fdevents[state.fdevent_cnt - 1].error != SYLK_ESUCCESS)
          has_error = 1;
        break;
      default:
        err = SYLK_EINVAL;
        break;
    }
  }
  if (err != SYLK_ESUCCESS) goto done;

  if (has_clock) {
    r = uv_timer_init(&state.loop, &state.timer);
    if (r != 0) {
      err = sylk__translate_uv_error(r);
      goto done;
    }
    state.has_timer = 1;
    state.timeout = delay / 1000000;
    r = uv_timer_start(&state.timer, timeout_cb, state.timeout, 0);
    if (r != 0) {
      err = sylk__translate_uv_error(r);
      goto done;
    }
  }
  /* A subscription that already failed or is ready is an event: nothing is
   * waited for. */
  uv_run(&state.loop,
         has_error || state.has_ready ? UV_RUN_NOWAIT : UV_RUN_DEFAULT);

  /* Events in subscription order: the descriptor records keep that order
   * among themselves, and the clock goes in at its own index. */
  sylk_size_t n = 0;
  sylk_size_t record = 0;
  for (sylk_size_t i = 0; i < nsubscriptions; i++) {
    if (in[i].type == SYLK_EVENTTYPE_CLOCK) {
      if (state.timer_fired && i == state.clock_index) {
        memset(&out[n], 0, sizeof(out[n]));
        out[n].userdata = state.clock_userdata;
        out[n].type = SYLK_EVENTTYPE_CLOCK;
        n++;
      }
      continue;
    }
    sylk_poll_fdevent_t* fdevent = &state.fdevents[record++];
    const sylk_poll_fdevent_t* owner = &state.fdevents[fdevent->owner];
    int revents = owner->revents & fdevent->events;
    sylk_errno_t error = fdevent->error != SYLK_ESUCCESS ? fdevent->error
                                                         : owner->error;
    memset(&out[n], 0, sizeof(out[n]));
    out[n].userdata = fdevent->userdata;
    out[n].type = fdevent->type;
    out[n].error = error;
    if (error != SYLK_ESUCCESS) {
      n++;
    } else if (revents & UV_DISCONNECT) {
      out[n].u.fd_readwrite.flags = SYLK_EVENT_FD_READWRITE_HANGUP;
      n++;
    } else if (revents & (UV_READABLE | UV_WRITABLE)) {
      n++;
    }
  }
  if (n < nsubscriptions) memset(&out[n], 0, sizeof(out[n]));
  *nevents = n;

done:
  cleanup(&state);
  return err;
}
