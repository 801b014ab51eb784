/*
 * Passes the arguments after the program name and the standard streams to RunPost.
 */
#include "PostTool.h"

#include <iostream>

int main(int argc, char** argv) {
  return zivazedo::RunPost(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
