/*
 * Passes the command line on and returns the driver's result as exit status.
 */
#include "driver/run_state.hpp"

int main(int argc, char** argv) { return driver::veldrakMain(argc, argv); }
