#pragma once

namespace bench {

// The child that times the program: started in a folder of 32,767 aircraft folders;
// `startedAt` is the monotonic time at which the parent started this process.
// With `openOnly`, to profile by hand, it stops once the inventory window is open.
int runProgram(int argc, char *argv[], double startedAt, bool openOnly);

// The bare window the program is measured against. With `text`, the window shows one line of
// text in the program's own font.
int runBare(int argc, char *argv[], double startedAt, bool text);

} // namespace bench
