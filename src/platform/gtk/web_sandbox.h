#pragma once

namespace daon::gtk {

// Whether WebKit's web processes can run in their bubblewrap sandbox on this system: bwrap must
// be able to make the namespaces it uses, which some systems refuse to unprivileged users. Asked
// once per process; without it the page runs unsandboxed, as it did before.
bool web_sandbox_available();

}  // namespace daon::gtk
