#include "driver/driver.h"

int main(int argc, char** argv) { nibl::Main(argc, argv); }
