/* The C floor of bench/httpparser/run.sh: orvex itself, parsing pipelined
 * small GET requests, or GET requests or responses with 20 headers each,
 * 4096 to a buffer, for a number of seconds after one untimed buffer.
 *   httpparser_bench KIND [SECONDS]  prints the messages parsed a second
 *   httpparser_bench dump KIND       writes the message of KIND
 * KIND: small, requests or responses. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "orvex.h"

#define MESSAGES_PER_BUFFER 4096

static const char kSmallRequest[] =
    "GET /index.html HTTP/1.1\r\n"
    "Host: www.example.com\r\n"
    "Accept: */*\r\n"
    "\r\n";

static const char kRequest[] =
    "GET /api/v1/items?id=42&sort=asc HTTP/1.1\r\n"
    "Host: www.example.com\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Connection: keep-alive\r\n"
    "Cookie: session=0123456789abcdef; theme=dark\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-Site: none\r\n"
    "Sec-Fetch-User: ?1\r\n"
    "Cache-Control: max-age=0\r\n"
    "Referer: https://www.example.com/start\r\n"
    "DNT: 1\r\n"
    "Pragma: no-cache\r\n"
    "X-Request-Id: 6f1c2a9e-1b7d-4e0b-9d3c-2f6b8a4c1e55\r\n"
    "X-Forwarded-For: 203.0.113.7\r\n"
    "X-Forwarded-Proto: https\r\n"
    "TE: trailers\r\n"
    "\r\n";

static const char kResponse[] =
    "HTTP/1.1 200 OK\r\n"
    "Date: Sat, 26 Dec 2026 08:00:00 GMT\r\n"
    "Server: vorn\r\n"
    "Content-Type: application/json; charset=utf-8\r\n"
    "Content-Length: 26\r\n"
    "Connection: keep-alive\r\n"
    "Cache-Control: private, max-age=0\r\n"
    "ETag: \"33a64df551425fcc55e4d42a148795d9f25f89d4\"\r\n"
    "Last-Modified: Fri, 25 Dec 2026 10:00:00 GMT\r\n"
    "Vary: Accept-Encoding\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Strict-Transport-Security: max-age=31536000\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "X-Request-Id: 6f1c2a9e-1b7d-4e0b-9d3c-2f6b8a4c1e55\r\n"
    "Set-Cookie: session=0123456789abcdef; Path=/; HttpOnly\r\n"
    "Accept-Ranges: bytes\r\n"
    "Age: 0\r\n"
    "Via: 1.1 proxy\r\n"
    "Expires: 0\r\n"
    "Pragma: no-cache\r\n"
    "\r\n"
    "{\"id\":42,\"name\":\"example\"}";

struct counters {
  size_t data_bytes;
  size_t messages;
};

/* Callbacks touch what they get, as a real consumer would. */
static int on_data(orvex_t* parser, const char* at, size_t length) {
  struct counters* c = (struct counters*)parser->data;
  c->data_bytes += length + (length ? (unsigned char)at[0] : 0);
  return 0;
}

static int on_message_complete(orvex_t* parser) {
  ((struct counters*)parser->data)->messages++;
  return 0;
}

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int run(const char* kind, orvex_type_t type, const char* message, double seconds) {
  size_t message_len = strlen(message);
  size_t len = message_len * MESSAGES_PER_BUFFER;
  char* buffer = malloc(len);
  orvex_settings_t settings;
  orvex_t parser;
  struct counters counters = {0, 0};
  double start, elapsed;
  size_t rounds = 0, i;

  if (buffer == NULL) return 1;
  for (i = 0; i < MESSAGES_PER_BUFFER; i++) memcpy(buffer + i * message_len, message, message_len);

  orvex_settings_init(&settings);
  settings.on_url = on_data;
  settings.on_status = on_data;
  settings.on_header_field = on_data;
  settings.on_header_value = on_data;
  settings.on_body = on_data;
  settings.on_message_complete = on_message_complete;
  orvex_init(&parser, type, &settings);
  parser.data = &counters;

  /* The first buffer is untimed; the clock starts after it. */
  start = 0;
  for (;;) {
    orvex_errno_t err = orvex_execute(&parser, buffer, len);
    if (err != HPE_OK) {
      fprintf(stderr, "%s: %s (%s)\n", kind, orvex_errno_name(err),
              orvex_get_error_reason(&parser));
      free(buffer);
      return 1;
    }
    if (start == 0) {
      counters.messages = 0;
      start = now_seconds();
      continue;
    }
    rounds++;
    elapsed = now_seconds() - start;
    if (elapsed >= seconds) break;
  }

  if (counters.messages != rounds * MESSAGES_PER_BUFFER) {
    fprintf(stderr, "%s: %zu messages, expected %zu\n", kind, counters.messages,
            rounds * MESSAGES_PER_BUFFER);
    free(buffer);
    return 1;
  }
  fprintf(stderr, "%s: %zu bytes a message, %.1f MB/s\n", kind, message_len,
          (double)(rounds * len) / elapsed / 1e6);
  printf("%.0f\n", (double)counters.messages / elapsed);
  free(buffer);
  return 0;
}

int main(int argc, char** argv) {
  static const struct {
    const char* kind;
    orvex_type_t type;
    const char* message;
  } kinds[] = {{"small", HTTP_REQUEST, kSmallRequest},
               {"requests", HTTP_REQUEST, kRequest},
               {"responses", HTTP_RESPONSE, kResponse}};
  int dump = argc > 2 && strcmp(argv[1], "dump") == 0;
  const char* kind = argc > 1 ? argv[1 + dump] : "";
  double seconds = argc > 2 && !dump ? atof(argv[2]) : 2.0;
  size_t i;
  if (seconds <= 0) seconds = 2.0;
  for (i = 0; i < sizeof(kinds) / sizeof(kinds[0]); i++) {
    if (strcmp(kind, kinds[i].kind) != 0) continue;
    if (dump) return fputs(kinds[i].message, stdout) < 0;
    return run(kind, kinds[i].type, kinds[i].message, seconds);
  }
  fprintf(stderr, "usage: httpparser_bench small|requests|responses [seconds]\n"
                  "       httpparser_bench dump small|requests|responses\n");
  return 2;
}
