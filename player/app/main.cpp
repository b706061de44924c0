#include "veltro_program.h"

int main(int argc, char** argv) { return veltro::RunVeltro(argc, argv); }
