#include "vorn.h"

int main(int argc, char** argv) { return vorn::Start(argc, argv); }
