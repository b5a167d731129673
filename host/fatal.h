// The host's fatal-error exit: records the reason, tells the user and ends
// the process with exit code 1.
#pragma once

[[noreturn]] void Die(const char *message);
