/* The windows of bench/osctl.py, and its reference read.
 *
 *   osctl_windows open N       opens N client windows (title, class and
 *                              process id set), prints "ready", and keeps
 *                              them until standard input closes
 *   osctl_windows read ROUNDS  prints the mean time in microseconds of one
 *                              batched read: _NET_CLIENT_LIST_STACKING, then
 *                              every window's _NET_WM_NAME requested before
 *                              any reply is waited for
 *   osctl_windows read-all ROUNDS
 *                              the same, with every property a listing
 *                              decides by (WM_STATE, _NET_WM_STATE,
 *                              _NET_WM_WINDOW_TYPE, _NET_WM_NAME, _NET_WM_PID)
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

/* Opens N client windows and holds them, or times batched property reads against the window
   manager's stacking list. main connects to the display, steps the screen iterator to the
   connection's default screen and dispatches on the first argument. open_windows creates, labels
   and maps the windows, prints "ready", then waits until standard input reaches end of file.
   read_rounds resolves atom names through intern, runs 20 untimed reads and then times ROUNDS
   calls of read_once, which sends every property request before it waits for any reply. intern
   gives XCB_ATOM_NONE when the server gives no reply. */
static xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return atom;
}

/* Replace mode overwrites any earlier value; count is in units of format bits, so the PID is one
   32-bit item and a title is its byte length. */
static void set(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                uint8_t format, uint32_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

static int open_windows(xcb_connection_t* c, xcb_screen_t* screen, int n) {
  const xcb_atom_t net_name = intern(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  const xcb_atom_t pid_atom = intern(c, "_NET_WM_PID");
  const uint32_t pid = (uint32_t)getpid();
  for (int i = 0; i < n; ++i) {
    const xcb_window_t w = xcb_generate_id(c);
    /* Positions are staggered on two cycles, so no two of the first 40 windows share an x; for
       example i = 45 gives x = 20 + 5 × 10 = 70 and y = 20 + 15 × 10 = 170. */
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 20 + i % 40 * 10, 20 + i % 30 * 10,
                      240, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, NULL);
    char title[64];
    /* snprintf's return leaves out the terminating NUL, and the same bytes are stored both as the
       UTF-8 _NET_WM_NAME and as the legacy WM_NAME. */
    const int length = snprintf(title, sizeof title, "Bench window %d \xc3\xa9", i);
    set(c, w, net_name, utf8, 8, (uint32_t)length, title);
    set(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)length, title);
    /* WM_CLASS holds two NUL-terminated strings, instance then class; sizeof counts the final NUL,
       so both strings end inside the 12 stored bytes. */
    static const char wm_class[] = "bench\0Bench";
    set(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
    set(c, w, pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
  }
  /* The flush sends every window to the server before "ready" tells the driving script it may
     start. */
  xcb_flush(c);
  printf("ready\n");
  fflush(stdout);
  /* The loop wakes on standard input, to learn when to quit, and on the X socket, so that events
     can be drained. */
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
  for (;;) {
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c)) != NULL) free(event);
    if (xcb_connection_has_error(c)) return 1;
    /* A failed poll, such as one cut short by a signal, only retries. */
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      char buffer[256];
      /* End of file or a read error ends with 0 and disconnects, which destroys the windows; any
         bytes read are thrown away. */
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return 0;
    }
  }
}

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* One read; gives the number of windows, or -1. */
static int read_once(xcb_connection_t* c, xcb_window_t root, xcb_atom_t stacking_atom,
                     const xcb_atom_t* properties, int per_window) {
  /* The length of 1 << 16 is counted in 32-bit units, so up to 65536 window ids are read. */
  xcb_get_property_reply_t* stacking = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, stacking_atom, XCB_ATOM_WINDOW, 0, 1 << 16), NULL);
  if (stacking == NULL) return -1;
  /* The value length is in bytes, and each window id takes 4 of them. */
  const int n = xcb_get_property_value_length(stacking) / 4;
  const xcb_window_t* windows = xcb_get_property_value(stacking);
  const int total = n * per_window;
  /* At least one slot is allocated, so an empty stacking list never asks malloc for zero bytes. */
  xcb_get_property_cookie_t* cookies = malloc(sizeof *cookies * (total ? total : 1));
  /* Every request goes out before any reply is awaited, giving one pipelined round trip. The index
     i / per_window picks the window and i % per_window the property; with per_window 5, i = 7 asks
     window 1 for _NET_WM_STATE. */
  for (int i = 0; i < total; ++i) {
    cookies[i] = xcb_get_property(c, 0, windows[i / per_window], properties[i % per_window],
                                  XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
  }
  /* Replies are only awaited and freed; their contents are not read. */
  for (int i = 0; i < total; ++i) free(xcb_get_property_reply(c, cookies[i], NULL));
  free(cookies);
  free(stacking);
  return n;
}

static int read_rounds(xcb_connection_t* c, xcb_screen_t* screen, int rounds, int all) {
  const xcb_atom_t stacking = intern(c, "_NET_CLIENT_LIST_STACKING");
  const xcb_atom_t properties[] = {intern(c, "_NET_WM_NAME"), intern(c, "WM_STATE"),
                                   intern(c, "_NET_WM_STATE"), intern(c, "_NET_WM_WINDOW_TYPE"),
                                   intern(c, "_NET_WM_PID")};
  /* With per_window 1, only the first entry of properties, _NET_WM_NAME, is read. */
  const int per_window = all ? 5 : 1;
  for (int i = 0; i < 20; ++i) read_once(c, screen->root, stacking, properties, per_window);
  int n = 0;
  const double start = now_us();
  for (int i = 0; i < rounds; ++i) n = read_once(c, screen->root, stacking, properties, per_window);
  const double mean = (now_us() - start) / rounds;
  /* Only the last timed round's result is checked, after the timing. */
  if (n < 0) return 1;
  printf("%.1f %d\n", mean, n);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: osctl_windows open N | read ROUNDS | read-all ROUNDS\n");
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screen_number);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "osctl_windows: no display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const int count = atoi(argv[2]);
  /* Any first argument other than "open" runs reads; only "read-all" asks for all five properties. */
  const int rc = strcmp(argv[1], "open") == 0
                     ? open_windows(c, it.data, count)
                     : read_rounds(c, it.data, count, strcmp(argv[1], "read-all") == 0);
  xcb_disconnect(c);
  return rc;
}
