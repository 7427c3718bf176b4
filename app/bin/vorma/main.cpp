#include "app/lib.h"

int main() { vorma::app::run(); }
