#pragma once

namespace daon {

// Hands the pages the heap holds free back to the system, so that a process that runs all day
// keeps only what it still uses after a burst of work.
void give_back_free_heap();

}  // namespace daon
