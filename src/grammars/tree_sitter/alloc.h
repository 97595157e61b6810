/*
** The tree-sitter runtime's allocator functions, through which the external
** scanners allocate, as the runtime itself does: ours, and the constructors
** and destructors that stand in for a public grammar's
** (src/parser/patched_languages.cpp), whose blocks the grammar's own
** functions free or allocate.
**
** The module points them at its guarded allocator (ts_set_allocator,
** src/parser/parse_memory.cpp), which never hands back a null block: a block
** the system refuses comes from a reserve and the file's parse is stopped at
** its next progress check, so the file ends with the memory error and the
** process goes on. Without the module (a program that never sets them) they
** are the runtime's defaults, which end the process when malloc fails.
*/
#ifndef HOLVEK_GRAMMARS_TREE_SITTER_ALLOC_H
#define HOLVEK_GRAMMARS_TREE_SITTER_ALLOC_H

#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

extern void *(*ts_current_calloc)(size_t count, size_t size);
extern void *(*ts_current_realloc)(void *ptr, size_t size);
extern void (*ts_current_free)(void *ptr);

#ifdef __cplusplus
}
#endif

#endif /* HOLVEK_GRAMMARS_TREE_SITTER_ALLOC_H */
