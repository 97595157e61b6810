/*
 * Crams a wide range of C syntax into a short program, from directives and types to loops and
 * labels. The values computed in main serve no purpose beyond exercising operators and statements.
 */
#include <stdio.h>
#include "local.h"
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define FLAG 1
#ifdef DEBUG
# define LOG(x) printf("%d\n", x)
#elif defined(TRACE) && TRACE > 1
# define LOG(x)
#else
#endif

typedef struct node { int value; struct node *next; unsigned long long big : 3; } node_t;
enum color { RED = 1, GREEN, BLUE = RED << 2 };
union u { float f; char bytes[sizeof(float)]; };
static const char *names[] = { [0] = "zero", [1] = "one", };
extern int (*handlers[4])(void *ctx, ...);

static inline int sum(const int *restrict xs, size_t n) {
  int total = 0;
  for (size_t i = 0; i < n; ++i) total += xs[i];
  return total;
}

int main(int argc, char **argv) {
  node_t n = { .value = 3, .next = NULL };
  long x = (long)argc * 2 - -1;
  /* With argc = 1, x goes from 3 to 6 to 31, and ~31 & 511 leaves 480. */
  x <<= 1; x |= 0x1Fu; x = ~x & 0777;
  if (x > 10 && argc != 2 || !argv) { goto done; } else if (x) x--; else x++;
  switch (argc) { case 1: break; case 2: { x = sizeof n; } default: ; }
  while (x-- > 0) continue;
  do { x = MAX(x, 3); } while (0);
  char c = '\n'; char *s = "a" "b" L"c" u8"d";
  double d = 1.5e-3 + .5f + 0x1p4;
  n.next = &n; n.next->value = argv[0][1];
  x = argc ? x : -x;
  __attribute__((unused)) int y;
done:
  /* The comma operator discards x, so the result is 0. */
  return (int)x, 0;
}
