/* Packs C declarator forms with undeclared names such as T1 * T2, which syntax alone cannot settle
   as declaration or product. */
int a, *b, **c, d[3][4], (*e)(int), *(*f)(void)[2];
unsigned char uc; signed short ss; long double ld; _Bool ok; _Atomic int ai;
void (*signal(int sig, void (*func)(int)))(int);
struct s { union { int i; float f; }; struct { int x, y; } p; } v = { .p.x = 1 };
T1 * T2; foo(bar); x * y = z;
const volatile int *const cp = 0;
static _Thread_local int tl; register int r; auto int au;
int arr[static 10];
