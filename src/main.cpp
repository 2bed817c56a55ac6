/*
 * Starts the program: all work happens in veltora::run.
 */
#include "run.hpp"

int main() { veltora::run(); }
