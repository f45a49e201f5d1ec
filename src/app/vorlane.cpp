/*
 * Hands the process's arguments to VorlaneMain and returns its exit status.
 */
#include "app/main.h"

int main(int argc, char **argv) { return VorlaneMain(argc, argv); }
