/*
 * Passes the command line to RunScreensaver, whose result becomes the exit code.
 */
#include "app/Main.h"

int main(int argc, char **argv) { return RunScreensaver(argc, argv); }
