// The program's main block: the application, its title and icon, the main
// window and the about box, the message loop, and the close on SIGTERM or
// SIGINT. Returns the process's exit status.
#pragma once

namespace veltro {

// 0 after a normal close; 1 when start-up failed (its box was shown).
int RunVeltro(int argc, char** argv);

}  // namespace veltro
