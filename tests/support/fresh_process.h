// Runs one test of the current test program again in a child process of its
// own. The desktop program keeps process-wide state (the console, the
// runtime's clocks) that a second run in the same process does not fully
// start afresh, so a test that runs the whole program in-process and relies
// on a clean start runs its body in such a child:
//
//   TEST(Suite, Name) {
//     if (!in_fresh_process()) return expect_passes_in_fresh_process();
//     ... the body ...
//   }
#pragma once

// True inside the child.
bool in_fresh_process(void);
// Reruns the current test in a child and fails the current test, with the
// child's output, unless the child's run passed.
void expect_passes_in_fresh_process(void);
