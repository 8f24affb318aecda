#pragma once
// The program's entry, both faces: with a sub-command the command line
// (app/Cli), without one the window. main() calls it; the tests' copy of the
// program calls it after its own set-up.
#include "client/ServiceConfig.h"

// AService: where the music service is and the run's pauses (the build's
// defaults; the tests' copy points it at a fake service).
int TivrelMain(int argc, char** argv, const TServiceConfig& AService = TServiceConfig());
