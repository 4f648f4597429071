/*
 * Hands the arguments to talven_main and returns its exit status.
 */
#include "shell/talven.h"

int main(int argc, char** argv) { return talven::talven_main(argc, argv); }
