int f( { return 1 }
struct { int a int b; } s;
void g(void) { if (x { y = ; } while }
#if
int h = 3 +* 4;
typedef int;
for (;;) {}
a b c d;
