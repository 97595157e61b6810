/*
** scanner_alloc.h: included ahead of every C source of a grammar (the
** compiler's -include, deps/CMakeLists.txt), so that the grammar's own calls
** of malloc, calloc, realloc and free go to the tree-sitter runtime's
** allocator functions, the ones the runtime itself allocates through.
**
** The module points those at its guarded allocator (ts_set_allocator in
** src/parser/parse_memory.cpp), which never hands back a null block: when
** the system refuses one it serves the block from a reserve and stops the
** file's parse at the next progress check, so the file ends with the memory
** error and the process goes on. A scanner's tree_sitter/alloc.h reaches the
** same functions with TREE_SITTER_REUSE_ALLOCATOR, also defined for every
** grammar; the macros below cover the scanners that call the C library
** directly (some never check what they get and would write through null).
** A block is freed by the same functions that allocated it, since the whole
** translation unit sees the macros.
*/
#ifndef HOLVEK_SCANNER_ALLOC_H
#define HOLVEK_SCANNER_ALLOC_H

#include <stdlib.h>

extern void *(*ts_current_malloc)(size_t size);
extern void *(*ts_current_calloc)(size_t count, size_t size);
extern void *(*ts_current_realloc)(void *ptr, size_t size);
extern void (*ts_current_free)(void *ptr);

#define malloc(size) ts_current_malloc(size)
#define calloc(count, size) ts_current_calloc(count, size)
#define realloc(ptr, size) ts_current_realloc(ptr, size)
#define free(ptr) ts_current_free(ptr)

#endif
