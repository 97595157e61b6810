// Mixes non-ASCII identifiers with escapes, so byte and character counts differ.
int café = 1; double π = 3.14; char *ñame = "ü\u00e9\x41\101";
struct Größe { int ä; } ǅx; long 变量 = 0x7fffffffL, \u00e9t = 1;
/* ☃ snow */ int x = café + π * 2; // trailing ✓
