#pragma once
// The program's entry, both faces: with a sub-command the command line
// (app/Cli), without one the window. main() calls it; the tests' copy of the
// program calls it after its own set-up.
int TivrelMain(int argc, char** argv);
