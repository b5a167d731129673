// Fills the hooks records of the floors below the host (the calls they make
// upward) with the host's own functions. The desktop entry calls it first;
// test programs call it through their defaults installer.
#pragma once

void host_install_hooks(void);
