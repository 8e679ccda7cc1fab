#include "com/zmxmondm.h"

int main(int argc, char** argv) { return zmxmondmMain(argc, argv); }
