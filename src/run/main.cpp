/*
 * Hands the process arguments to runMain and returns its result as exit status.
 */
#include "run/job.hpp"

int main(int argc, char** argv) { return run::runMain(argc, argv); }
