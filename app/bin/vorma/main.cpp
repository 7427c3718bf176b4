/*
 * Hands the whole process over to `run` in the boot code.
 */
#include "app/boot/run.h"

int main() { vorma::app::boot::run(); }
