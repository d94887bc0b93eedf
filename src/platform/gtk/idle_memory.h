#pragma once

namespace daon::gtk {

// Gives back what the process holds only for a page that is gone: freed heap goes back to the
// system, and the read-only file pages of libraries (the web engine, a software graphics driver
// and its compiler) that no other process maps leave memory. They are read again from disk when
// a page is made again; pages shared with other processes stay.
void return_idle_memory();

}  // namespace daon::gtk
