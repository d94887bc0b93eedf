/*
 * Trims the heap with glibc's malloc_trim, asking for no spare padding.
 */
#include <malloc.h>

#include "support/free_heap.h"

namespace daon {

void give_back_free_heap() { malloc_trim(0); }

}  // namespace daon
